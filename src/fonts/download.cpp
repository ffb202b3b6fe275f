// Font download: bitmap fonts as hexadecimal glyphs for "df"/"dfs", resident
// fonts as a width list for "rf".
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/arith.h"
#include "base/base.h"
#include "fonts/fontmap.h"
#include "fonts/fontrec.h"
#include "fonts/fonts.h"
#include "output/output.h"

namespace {

// Longest hexadecimal string the printer's scanner takes in one piece.
constexpr int32_t maxhexstring = 65520;

bool inset(const sectionfont* entry, int code) {
  return (entry->chars[code >> 4] & (0x8000u >> (code & 15))) != 0;
}

[[noreturn]] void badpacket(int code) { fatal("! Bad glyph packet for character %d", code); }

}  // namespace

// Makes sure the work buffer holds at least n bytes.  Below 8192 bytes it
// never shrinks or grows; larger glyphs get a quarter more so that slowly
// growing glyphs don't cost one block each.  A larger buffer gets `slack`
// bytes beyond the size recorded for it.
void needglyphbuf(int64_t n, int32_t slack) {
  if (fonts.glyphbufsize >= n) return;
  int64_t size = n < 8192 ? 8192 : n + n / 4;
  if (size > INT32_MAX - slack) message("! can't allocate more than 64K!");
  int64_t real = size > 8192 ? size + slack : size;
  // A glyph whose bitmap passes 64K (the ones sent as several strings) needs
  // a buffer larger than one ordinary block; it is charged as one block.
  releasemem(fonts.glyphbuf);
  fonts.glyphbuf = static_cast<uint8_t*>(
      real <= maxblock ? getmem(static_cast<int32_t>(real))
                       : getmemas(maxblock, static_cast<size_t>(real)));
  fonts.glyphbufsize = static_cast<int32_t>(size);
}

void emitfontlabel(int n) {
  char token[4];
  token[0] = '/';
  fontlabel(n, token + 1);
  emittoken(token);
}

void sendglyph(charrec* ch, int code) {
  glyphheader g;
  if (!readglyphheader(ch, &g)) badpacket(code);
  const uint8_t* packet = ch->packet;
  uint8_t v = packet[0];
  int32_t head = g.rasterat;
  // Of the long form's 32-bit fields only the low 16 bits count.
  int32_t w = static_cast<uint16_t>(g.w);
  int32_t h = static_cast<uint16_t>(g.h);
  int32_t hoff = static_cast<int16_t>(g.hoff);
  int32_t voff = static_cast<int16_t>(g.voff);
  const uint8_t* raster = packet + head;
  int32_t rasterlen = ch->packetlen - head;

  // The compact form's parameters are single bytes.
  int e = (ch->flags & chlongform) || ch->escapement < 0 || ch->escapement > 255 ? 0 : 5;
  int64_t r;
  uint8_t* data;
  if (drv.compressfonts) {
    // Re-encoded packet: a 4-byte length, of which the low 16 bits count
    // (signed), then the code.  It is copied to the work buffer so that the
    // parameters can follow it there.
    if (rasterlen < 4) badpacket(code);
    r = static_cast<int16_t>(bigendian(raster + 2, 2));
    if (r < 0 || r > rasterlen - 4) badpacket(code);
    needglyphbuf(r < 2 ? 2 + e : r + e);
    data = fonts.glyphbuf;
    std::memcpy(data, raster + 4, static_cast<size_t>(r));
  } else {
    checkglyphsize(rasterlen, w, h, v, code);
    int64_t z = 2 * static_cast<int64_t>((w + 15) / 16) * h;
    if (z == 0) z = 2;
    needglyphbuf(z + e);
    data = fonts.glyphbuf;
    std::memset(data, 0, static_cast<size_t>(z + e));
    if (w > 0 && h > 0) expandraster(raster, rasterlen, data, w, h, v);
    r = z;
  }

  if (h == 0 || w == 0 || r == 0) {
    // An empty glyph still needs a bitmap: one white pixel.
    w = h = 1;
    r = 2;
    if (drv.compressfonts) {
      data[0] = 252;   // copy of the white row above
      data[1] = 0;
    } else {
      data[0] = 0;
    }
  }

  if (e == 5) {
    uint8_t* p = data + r;
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(h);
    p[2] = static_cast<uint8_t>(hoff + 128);
    p[3] = static_cast<uint8_t>(voff + 128);
    p[4] = static_cast<uint8_t>(ch->escapement);
  } else {
    emitrawchar('[');
  }

  if (drv.compressfonts) {
    emitrawchar('<');
    emithex(data, static_cast<int32_t>(r + e));
    emitrawchar('>');
  } else {
    int32_t b = (w + 7) / 8;
    int32_t pitch = 2 * ((w + 15) / 16);
    int64_t total = static_cast<int64_t>(b) * h;
    emitrawchar('<');
    if (total > maxhexstring) {
      int32_t run = 0;
      for (int32_t row = 0; row < h; row++) {
        if (run + b > maxhexstring) {
          emitrawchar('>');
          emitrawchar('<');
          run = 0;
        }
        emithex(data + static_cast<int64_t>(row) * pitch, b);
        run += b;
      }
    } else if (pitch == b) {
      emithex(data, static_cast<int32_t>(total + e));
    } else {
      for (int32_t row = 0; row < h; row++) emithex(data + row * pitch, b);
      emithex(data + r, e);
    }
    emitrawchar('>');
  }

  if (e == 0) {
    emitinteger(w);
    emitinteger(h);
    emitinteger(hoff + 128);
    emitinteger(voff + 128);
    emitinteger(ch->escapement);
  }
  if (code == fonts.prevglyphcode + 1) {
    emittoken("I");
  } else {
    emitinteger(code);
    emittoken("D");
  }
  fonts.prevglyphcode = static_cast<int16_t>(code);
}

namespace {

void sendresident(sectionfont* entry, double tosp) {
  fontrec* f = entry->font;
  int skipped = 0, count = 0;
  // "rf" reads the list from the top of the stack, so the lowest code comes
  // last; a number before "[" is a run of codes not sent.
  for (int code = 255; code >= 0; code--) {
    charrec& ch = f->chars[code];
    if (inset(entry, code)) {
      if (skipped > 0) {
        emitinteger(skipped);
        emitrawchar('[');
        skipped = 0;
      }
      emitinteger(ch.escapement);
      ch.flags |= chdrawable;
      count++;
    } else {
      skipped++;
      ch.flags &= static_cast<uint8_t>(~chdrawable);
    }
  }
  if (skipped > 0) {
    emitinteger(skipped);
    emitrawchar('[');
  }
  emitrawchar('{');
  if (f->resident->setupcode && f->resident->setupcode[0]) emittoken(f->resident->setupcode);
  emitrawchar('}');
  emitinteger(count);
  // The size formula counts atsize in scaled points, the unit of DVI files
  // made by TeX.  Other writers (grodvi) have units of their own, so the
  // size is first brought to scaled points by tosp; for TeX's units the
  // factor is exactly 1 and the number written is the same.
  float a = static_cast<float>(f->atsize * tosp / 655360.0);
  float b = static_cast<float>(a * (drv.mag / 7200.0));
  float s = static_cast<float>(drv.hres * b);
  char size[64];
  std::snprintf(size, sizeof size, "%f", s);
  emittoken(size);
  const char* psname = f->resident->postscriptname ? f->resident->postscriptname : "";
  size_t n = std::strlen(psname);
  char stack[128];
  char* token = n + 2 <= sizeof stack ? stack : static_cast<char*>(getmem(static_cast<int32_t>(n + 2)));
  token[0] = '/';
  std::memcpy(token + 1, psname, n + 1);
  emittoken(token);
  emittoken("rf");
}

}  // namespace

void sendfont(sectionfont* entry, int n, double tosp) {
  fontrec* f = entry->font;
  fonts.prevglyphcode = -5;
  f->psnum = static_cast<int16_t>(n);
  if (f->resident) {
    emitfontlabel(n);
    sendresident(entry, tosp);
    return;
  }

  int count = 0, highest = -1;
  for (int code = 0; code < 256; code++) {
    if (inset(entry, code)) {
      count++;
      highest = code;
    }
  }
  if (count == 0) return;

  emitfontlabel(n);
  emitinteger(count);
  emitinteger(highest + 1);
  if (f->wantdpi == f->gotdpi) {
    emittoken("df");
  } else {
    if (f->widthsrescaled == 0 && f->gotdpi != 0) {
      // Pixel widths of the substituted size, scaled once to the wanted one.
      int32_t want = f->wantdpi, got = f->gotdpi;
      for (charrec& ch : f->chars) {
        uint32_t num = 2u * static_cast<uint32_t>(want) * static_cast<uint32_t>(int32_t{ch.escapement}) +
                       static_cast<uint32_t>(got);
        int32_t pw = static_cast<int32_t>(num) / (2 * got);
        ch.escapement = narrow16(pw);
      }
      f->widthsrescaled = 1;
    }
    emitinteger(f->wantdpi);
    emitinteger(f->gotdpi);
    emittoken("dfs");
  }
  for (int code = 0; code < 256; code++) {
    charrec& ch = f->chars[code];
    if (inset(entry, code)) {
      sendglyph(&ch, code);
      ch.flags |= chdrawable;
    } else {
      ch.flags &= static_cast<uint8_t>(~chdrawable);
    }
  }
  emittoken("E");
}
