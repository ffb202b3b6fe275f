// PK fonts: finding the file (nearby sizes, libraries, generation, the
// last-resort sizes), reading its character packets into the glyph pool,
// and the table of standard resolutions.
#include <cstring>

#include "base/arith.h"
#include "base/base.h"
#include "base/paths.h"
#include "fonts/fontrec.h"
#include "fonts/fonts.h"
#include "fonts/type1.h"
#include "output/page.h"

// The one instance shared by the font code. Null pointers and a zero nmagsizes mean not yet opened
// or built.
fontstate fonts;

// Closes whatever files a test (or a fatal message) left open, then starts
// the fonts' state afresh.
void resetfonts() {
  resettype1();
  srcfree(fonts.tfm);
  // A library's file is one of the library files closed below.
  srcfree(fonts.pk);
  srcfree(fonts.libdirectory);
  srcfree(fonts.vf);
  for (FILE* f : fonts.libfile)
    if (f) std::fclose(f);
  if (fonts.missfontlog) std::fclose(fonts.missfontlog);
  if (fonts.jobfile) std::fclose(fonts.jobfile);
  fonts = fontstate{};
}

namespace {

// Keeps the table ascending and free of duplicates, which sizefit's search relies on.
void insertmagsize(int32_t v) {
  // magsizes[0] is the leading 0; the trailing sentinel is added at the end.
  int n = fonts.nmagsizes;
  int i = 1;
  while (i < n && fonts.magsizes[i] < v) i++;
  if (i < n && fonts.magsizes[i] == v) return;
  // The last slot is reserved for the trailing sentinel. The leading 0, up to eleven sizes and
  // that sentinel fill the 13 entries exactly.
  if (n >= maxmagsizes - 1) return;
  std::memmove(&fonts.magsizes[i + 1], &fonts.magsizes[i], sizeof(int32_t) * (n - i));
  fonts.magsizes[i] = v;
  fonts.nmagsizes = n + 1;
}

void buildmagsizes() {
  fonts.magsizes[0] = 0;
  fonts.nmagsizes = 1;
  int32_t hres = drv.hres;
  insertmagsize(hres);
  // The half magstep: the fraction is close to the square root of 1.2, and 53020, half the
  // divisor, rounds to nearest. 300 gives 329. The product is 64-bit so that it cannot overflow.
  insertmagsize(int32_t((int64_t(hres) * 116161 + 53020) / 106040));
  // hres x 1.2^k, rounded halves up, kept exact as m + r / d.
  int64_t m = hres, r = 0, d = 1;
  for (int k = 1; k <= 9; k++) {
    // r must be updated before m and d, since it needs their old values. From 300 the exact sizes
    // run 360, 432, 518.4 and 622.08; at the fourth step r = 675 over d = 625 carries one into m,
    // leaving 622 + 50/625.
    r = 6 * r + d * (m % 5);
    m = m + m / 5;
    d = 5 * d;
    // The new fraction is at most 6/5 + 4/5 = 2, so a single carry is enough.
    if (r > d) {
      r -= d;
      m += 1;
    }
    insertmagsize(int32_t(2 * r >= d ? m + 1 : m));
  }
  // Larger than any 16-bit resolution, so sizefit's scan stops here without a bounds check.
  fonts.magsizes[fonts.nmagsizes++] = 99999999;
}

// Builds names such as cmr10.300pk. The name is used for the directory search and in messages, so
// it must be set again whenever the size tried changes.
void formatpkname(const fontrec* font, int dpi) {
  std::snprintf(fonts.pkfilename, sizeof fonts.pkfilename, "%s.%dpk", font->name, dpi);
}

const char* fontarea(const fontrec* font) { return font->area ? font->area : ""; }

bool trylibrary(const fontrec* font, int dpi) { return librarylookup(font->name, dpi); }

// Opens fonts.pk on the file named by fonts.pkfilename, which the caller must have formatted for
// the same dpi. On failure fonts.pk is left as it was.
bool trydirectory(const fontrec* font, const char* dir, int dpi) {
  FILE* f = formatsearch(dir, fonts.pkfilename, "rb", font->name, dpi);
  if (!f) return false;
  srcopenfile(fonts.pk, f, fonts.pkfilename, pkeof);
  fonts.fromlibrary = false;
  return true;
}

void pkskip(int64_t n) { srcskip(fonts.pk, n); }

// A glyph packet of l bytes from the pool; see the pool's rules in fonts.h.
uint8_t* glyphmemory(int32_t l) {
  // With compression on, a large packet gets its own block even when the chunk has room for it.
  if (l > fonts.glyphpoolleft || (l > glyphownblock && drv.compressfonts)) {
    if (drv.debugmask & 4)
      std::fprintf(drv.err, "Allocating new raster memory (%ld req, %ld left)\n", long(l),
                   long(fonts.glyphpoolleft));
    // A large packet leaves the current chunk in use: with 300 bytes left, a request for 500 takes
    // a separate block and the 300 remain. Only small packets start a new chunk, so at most 239
    // bytes of the old one are given up.
    if (l > glyphownblock) return static_cast<uint8_t*>(getmem(l));
    fonts.glyphpool = static_cast<uint8_t*>(getmem(glyphchunk));
    fonts.glyphpoolleft = glyphchunk;
  }
  uint8_t* p = fonts.glyphpool;
  fonts.glyphpool += l;
  fonts.glyphpoolleft -= l;
  return p;
}

}  // namespace

// Snaps a resolution to a standard size within a/500 + 1 dots, trying the larger neighbour first.
// At 300 dpi, 328 becomes 329, while 326 is 3 away from 329 and is returned unchanged.
uint16_t sizefit(uint16_t a) {
  if (fonts.nmagsizes == 0) buildmagsizes();
  int32_t tol = a / 500 + 1;
  int i = 1;
  while (fonts.magsizes[i] < a) i++;
  if (fonts.magsizes[i] - a <= tol) return uint16_t(fonts.magsizes[i]);
  // i is at least 1, and the leading 0 in the table makes i - 1 a valid entry.
  if (a - fonts.magsizes[i - 1] <= tol) return uint16_t(fonts.magsizes[i - 1]);
  return a;
}

[[noreturn]] void pkfail(const char* text) { fatal("! Bad PK file %s: %s", fonts.pkfilename, text); }

void pkeof(bytesource& /*source*/) { pkfail("unexpected eof"); }

bool locatepk(fontrec* font) {
  const char* area = fontarea(font);
  const char* dir = *area ? areapath(area) : paths.pkpath;
  int want = font->wantdpi;
  // The sizes near the wanted one: 0, +1, -1, ..., +k, -k.
  int n = 2 * (want / 500 + 1) + 1;
  auto nearby = [want](int i) { return want + (i % 2 ? (i + 1) / 2 : -(i / 2)); };
  if (!*area)
    for (int i = 0; i < n; i++)
      if (trylibrary(font, nearby(i))) return true;
  for (int i = 0; i < n; i++) {
    formatpkname(font, nearby(i));
    if (trydirectory(font, dir, nearby(i))) return true;
  }
  if (!*area) {
    formatpkname(font, want);
    requestfont(font->name, want, drv.hres);
    if (!drv.nomakefonts && trydirectory(font, dir, want)) return true;
  }
  const int16_t* lr = drv.lastresort;
  if (lr[0] != 0 && want < 30000) {
    int e = 0;
    while (e < lastresortsize - 1 && lr[e] < want) e++;
    int order[lastresortsize];
    int m = 0;
    for (int i = e - 1; i >= 0; i--) order[m++] = i;
    for (int i = e; i < lastresortsize && lr[i] < 30000; i++) order[m++] = i;
    for (int i = 0; i < m; i++) {
      int s = lr[order[i]];
      formatpkname(font, s);
      if (trylibrary(font, s) || trydirectory(font, dir, s)) {
        font->gotdpi = uint16_t(s);
        font->widthsrescaled = 0;
        messagef("Font %s at %d not found; scaling %d instead.", fonts.pkfilename, want, s);
        if (!fonts.scalingwarned) {
          fonts.scalingwarned = true;
          message("Such scaling will generate extremely poor output.");
        }
        return true;
      }
    }
  }
  formatpkname(font, want);
  messagef("Font %s%s not found, characters will be left blank (%s).", area, fonts.pkfilename,
           searchreason(dir, fonts.pkfilename).c_str());
  fonts.blankfonts++;
  return false;
}

void readpkfont(fontrec* font) {
  uint8_t keep = font->loadstate == fontmarked ? chdrawable : 0;
  for (charrec& ch : font->chars) {
    ch.dviwidth = 0;
    ch.packet = nullptr;
    ch.packetlen = 0;
    ch.escapement = 0;
    ch.flags &= keep;
  }
  font->charslots = 256;
  if (!locatepk(font)) {
    readtfmwidths(font);
    return;
  }
  if (drv.debugmask & 4)
    std::fprintf(drv.err, "Loading pk font %s at %.1fpt\n", fonts.pkfilename,
                 font->atsize / (pg.tfmconv * 1048576));

  if (pkread1() != pkpre) pkfail("expected pre");
  if (pkread1() != pkid) pkfail("wrong id byte");
  pkskip(pkread1());
  int32_t ds = toint32(double(pkread4()) * pg.tfmconv);
  if (int64_t(ds) < int64_t(font->dsize) - pg.sizetolerance ||
      int64_t(ds) > int64_t(font->dsize) + pg.sizetolerance)
    messagef("Design size mismatch in font %s", fonts.pkfilename);
  uint32_t checksum = uint32_t(pkread4());
  if (checksum != 0 && font->checksum != 0 && checksum != font->checksum)
    messagef("Checksum mismatch in font %s", fonts.pkfilename);
  pkskip(8);  // hppp, vppp

  int highest = 0;
  int32_t zeroescapes = 0;
  for (;;) {
    uint32_t v = pkread1();
    if (v >= 240) {
      switch (v) {
        case 240: pkskip(pkread1()); continue;
        case 241: pkskip(pkread2()); continue;
        case 242: pkskip(pkread3()); continue;
        case 243: pkskip(pkread4()); continue;
        case 244: pkskip(4); continue;
        case 246: continue;
        case 245: break;
        default: pkfail("! unexpected command");
      }
      break;
    }
    int form = v & 7;
    uint32_t l;           // stored length, before the sign test
    int32_t cc;
    int32_t tfm;
    int16_t escapement;
    uint32_t fields;      // bytes of w, h, hoff and voff
    if (form < 4) {
      uint32_t pl = pkread1() + (v & 3) * 256;
      cc = int32_t(pkread1());
      tfm = int32_t(pkread3());
      escapement = int16_t(pkread1());
      l = pl - 3;
      fields = 4;
    } else if (form < 7) {
      uint32_t pl = pkread2() + (v & 3) * 65536;
      cc = int32_t(pkread1());
      tfm = int32_t(pkread3());
      escapement = int16_t(uint16_t(pkread2()));
      l = pl - 4;
      fields = 8;
    } else {
      uint32_t pl = uint32_t(pkread4());
      cc = pkread4();
      tfm = pkread4();
      uint32_t dx = uint32_t(pkread4());
      pkread4();  // dy
      if (cc < 0 || cc > 255) pkfail("character code out of range");
      escapement = int16_t(uint16_t((dx + 32768) >> 16));
      l = pl - 11;
      fields = 16;
    }
    charrec& ch = font->chars[cc];
    if (form >= 4 || drv.longform || font->wantdpi != font->gotdpi) ch.flags |= chlongform;
    ch.dviwidth = fixmul(tfm, font->atsize);
    ch.escapement = escapement;
    if (ch.escapement == 0 && ch.dviwidth != 0) {
      int16_t e = pixelround(ch.dviwidth);
      if (e != 0) {
        ch.escapement = e;
        zeroescapes++;
      }
    }
    // The compact glyph form carries the escapement in one byte; a repaired
    // one can pass 255 (a 40pt character at 600 dpi) and then needs the long
    // form, which the memory accounting counts as such.
    if (ch.escapement < 0 || ch.escapement > 255) ch.flags |= chlongform;
    // The stored packet must at least hold the flag byte and the glyph's
    // size and offsets, which everything that reads a packet relies on.
    int32_t len = int32_t(l);
    if (len <= 0 || uint32_t(len) < 1 + fields) pkfail("packet length too small");
    // Only the prescan's fonts are marked; a font it did not meet (one that
    // only a figure names) keeps every raster.
    if (drv.conservemem && keep && !(ch.flags & chdrawable)) {
      pkskip(len - 1);
      continue;
    }
    if (cc > highest) highest = cc;
    uint8_t* p = glyphmemory(len);
    p[0] = uint8_t(v);
    srcblock(fonts.pk, p + 1, len - 1);
    ch.packet = p;
    ch.packetlen = len;
  }

  // A library's file stays open for its next font.
  srcclose(fonts.pk);
  fonts.fromlibrary = false;
  font->loadstate = fontloaded;
  font->charslots = int16_t(highest + 1);

  if (zeroescapes > 0) {
    messagef("Font %s at %d dpi has most likely been made improperly;", font->name,
             font->wantdpi);
    if (!fonts.improperwarned) {
      fonts.improperwarned = true;
      messagef("%d characters have 0 escapements but non-trivial TFM widths.", zeroescapes);
      message("I'm stumbling along as best I can, but I recommend regenerating");
      message("these fonts; the problem is probably that they are non-CM fonts");
      message("(such as circle10 or line10) created with a MF with the CM base");
      message("preloaded .");
    }
  }
}

bool readglyphheader(const charrec* ch, glyphheader* g) {
  const uint8_t* p = ch->packet;
  if (!p || ch->packetlen < 1) return false;
  int form = p[0] & 7;
  int size = form < 4 ? 1 : form < 7 ? 2 : 4;
  // The minimum is 5, 9 or 17 bytes for the three forms, matching the check made when the packet
  // was loaded.
  if (ch->packetlen < 1 + 4 * size) return false;
  g->fieldsize = size;
  g->rasterat = 1 + 4 * size;
  const uint8_t* f = p + 1;
  if (size == 1) {
    g->w = f[0];
    g->h = f[1];
    // The offsets are signed, unlike the width and height beside them: a byte of 254 means -2.
    g->hoff = static_cast<int8_t>(f[2]);
    g->voff = static_cast<int8_t>(f[3]);
  } else if (size == 2) {
    g->w = static_cast<int32_t>(bigendian(f, 2));
    g->h = static_cast<int32_t>(bigendian(f + 2, 2));
    g->hoff = static_cast<int16_t>(bigendian(f + 4, 2));
    g->voff = static_cast<int16_t>(bigendian(f + 6, 2));
  } else {
    g->w = static_cast<int32_t>(bigendian(f, 4));
    g->h = static_cast<int32_t>(bigendian(f + 4, 4));
    g->hoff = static_cast<int32_t>(bigendian(f + 8, 4));
    g->voff = static_cast<int32_t>(bigendian(f + 12, 4));
  }
  return true;
}
