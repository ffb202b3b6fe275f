// Compressed bitmap fonts (-Z): every glyph is re-encoded once, when the
// page scan first charges it, in a byte code that describes each row by its
// changes from the row above; texc.pro decodes it in the printer.
//
// The code, read by a decoder that keeps the row above (all white above the
// first row) and a byte position that starts at 0 in every row:
//
//   0-17     skip code bytes, then one literal byte follows
//   36-53    code - 35 literal bytes follow
//   72-89    skip code - 72 bytes, then one byte becomes L of the byte above
//   108-125  skip code - 108 bytes, then one byte becomes R of the byte above
//   216-233  skip code - 216 bytes, then two literal bytes follow
//   each of these + 18: the same, then the end of the row
//   144-161  skip code - 143 bytes
//   162-179  (between rows) code - 161 rows equal to the row above
//   180-197  code - 179 bytes of 255
//   198-215  code - 197 bytes of 0
//   252      end of row (the rest stays as in the row above)
//
// L(v) is v moved one pixel left (its lowest bit kept), R(v) one pixel right
// (its highest bit kept); 0 gives 1 and 128, 255 gives 254 and 127.
//
// The re-encoded packet: the PK flag byte and the w, h, hoff, voff fields as
// they were, the code's length in 4 bytes (big-endian), the code, and five
// bytes of room for the compact form's parameters (none for the long form).
#include <cstdio>
#include <cstring>

#include "base/arith.h"
#include "base/base.h"
#include "fonts/fontrec.h"
#include "fonts/fonts.h"

namespace {

constexpr int32_t firstpackbuf = 2020;
constexpr int32_t parameterroom = 5;

// Mark bits of a byte against the byte above it.
constexpr uint8_t mchanged = 1;
constexpr uint8_t mleft = 2;      // the byte is L of the one above
constexpr uint8_t mright = 4;     // the byte is R of the one above
constexpr uint8_t mones = 8;      // the byte is 255
constexpr uint8_t mzeros = 16;    // the byte is 0
constexpr uint8_t mstop = 32;     // after the row's last byte
constexpr uint8_t mshiftable = mleft | mright | mones | mzeros;

// Codes.
constexpr int cskipliteral = 0;   // + skip
constexpr int cendrow = 18;       // added to a code: the row ends after it
constexpr int cliterals = 35;     // + count
constexpr int cleft = 72;         // + skip
constexpr int cright = 108;       // + skip
constexpr int cskip = 143;        // + count
constexpr int crepeat = 161;      // + rows
constexpr int cones = 179;        // + count
constexpr int czeros = 197;       // + count
constexpr int ctwoliterals = 216; // + skip
constexpr int crowend = 252;
constexpr int32_t maxcount = 18;  // a code's count or skip reaches 18 (17 for the literal forms)

uint8_t shiftleft(uint8_t v) {
  if (v == 0) return 1;
  if (v == 255) return 254;
  return static_cast<uint8_t>(((v << 1) & 0xfe) | (v & 1));
}

uint8_t shiftright(uint8_t v) {
  if (v == 0) return 128;
  if (v == 255) return 127;
  return static_cast<uint8_t>((v >> 1) | (v & 0x80));
}

// Rows equal to the row above, written before the next changed row and
// after the last one.
void flushrepeats(int32_t& pending) {
  if (pending == 0) return;
  while (pending > maxcount) {
    packput(crepeat + maxcount);
    pending -= maxcount;
  }
  packput(crepeat + pending);
  pending = 0;
}

void needrowmarks(int32_t b) {
  if (fonts.rowmarkssize >= b + 1) return;
  int32_t size = b + 30;
  releasemem(fonts.rowmarks);
  fonts.rowmarks = static_cast<uint8_t*>(getmemas(size, static_cast<size_t>(size) + 15));
  fonts.rowmarkssize = size;
}

// The code of one changed row, whose marks are set.
void encoderow(const uint8_t* row, int32_t b) {
  const uint8_t* marks = fonts.rowmarks;
  int32_t done = 0, k = 0;
  int32_t patch = -1;    // where the last code that can take the row's end is
  // Before a code whose own skip counts only up to 17.
  auto shortenskip = [&]() {
    if (k - done == maxcount) {
      packput(cskip + maxcount);
      done = k;
    }
  };
  while (k < b) {
    if (!(marks[k] & mchanged)) {
      ++k;
      continue;
    }
    // The span of changed bytes from k, and the run that may follow it.
    bool literal = done == k ? !(marks[k] & mshiftable) : !(marks[k] & (mleft | mright));
    int32_t j = k;
    uint8_t run = 0;
    for (;;) {
      uint8_t m = marks[j];
      if (!(m & mshiftable)) literal = true;
      if (!(m & mchanged)) break;
      if ((m & mzeros) && (marks[j + 1] & mzeros)) {
        run = mzeros;
        break;
      }
      if ((m & mones) && (marks[j + 1] & mones)) {
        run = mones;
        break;
      }
      ++j;
    }
    while (k - done > maxcount) {
      packput(cskip + maxcount);
      done += maxcount;
    }
    int32_t m = j - k;
    if (m > 0) {
      if (literal && m > 2) {
        if (k > done) {
          packput(cskip + (k - done));
          done = k;
        }
        while (m > maxcount) {
          packput(cliterals + maxcount);
          for (int32_t i = 0; i < maxcount; ++i) packput(row[k + i]);
          k += maxcount;
          done += maxcount;
          m -= maxcount;
        }
        patch = fonts.packlen;
        packput(cliterals + m);
        for (int32_t i = 0; i < m; ++i) packput(row[k + i]);
        k += m;
        done += m;
      } else if (literal) {
        shortenskip();
        patch = fonts.packlen;
        packput((m == 1 ? cskipliteral : ctwoliterals) + (k - done));
        for (int32_t i = 0; i < m; ++i) packput(row[k + i]);
        k += m;
        done = k;
      } else {
        for (int32_t i = 0; i < m; ++i) {
          uint8_t mk = marks[k];
          if (mk & (mleft | mright)) {
            shortenskip();
            patch = fonts.packlen;
            packput(((mk & mleft) ? cleft : cright) + (k - done));
          } else if (mk & mzeros) {
            packput(czeros + 1);
            patch = -1;
          } else if (mk & mones) {
            packput(cones + 1);
            patch = -1;
          } else {
            message("! bug");
          }
          ++k;
          done = k;
        }
      }
    }
    if (run) {
      if (k > done) {
        packput(cskip + (k - done));
        done = k;
      }
      int32_t r = 0;
      while (marks[k + r] & run) ++r;
      k += r;
      int base = run == mzeros ? czeros : cones;
      done += r;
      while (r > maxcount) {
        packput(base + maxcount);
        r -= maxcount;
      }
      packput(base + r);
      patch = -1;
    }
  }
  if (patch >= 0)
    fonts.packbuf[patch] = static_cast<uint8_t>(fonts.packbuf[patch] + cendrow);
  else
    packput(crowend);
  if (k != b) message("! internal inconsistency in repack");
}

}  // namespace

void packput(int byte) {
  // Nothing longer can be placed: stop before the buffer grows past it.
  if (fonts.packlen >= maxpacked) message("! oops, raster too big");
  if (fonts.packlen >= fonts.packbufsize) {
    int32_t size = fonts.packbufsize ? 2 * fonts.packbufsize : firstpackbuf;
    auto* bigger = static_cast<uint8_t*>(getmem(size));
    if (fonts.packlen > 0) std::memcpy(bigger, fonts.packbuf, static_cast<size_t>(fonts.packlen));
    releasemem(fonts.packbuf);
    fonts.packbuf = bigger;
    fonts.packbufsize = size;
  }
  fonts.packbuf[fonts.packlen++] = static_cast<uint8_t>(byte);
}

void storebe32(uint8_t* position, uint32_t value) {
  position[0] = static_cast<uint8_t>(value >> 24);
  position[1] = static_cast<uint8_t>(value >> 16);
  position[2] = static_cast<uint8_t>(value >> 8);
  position[3] = static_cast<uint8_t>(value);
}

void repack(const uint8_t* bitmap, int32_t b, int32_t h) {
  int32_t pitch = b + (b & 1);
  needrowmarks(b);
  uint8_t* marks = fonts.rowmarks;
  int32_t pending = 0;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = bitmap + static_cast<int64_t>(y) * pitch;
    const uint8_t* above = y > 0 ? row - pitch : nullptr;
    bool changed = false;
    for (int32_t k = 0; k < b; ++k) {
      uint8_t x = row[k], v = above ? above[k] : 0;
      uint8_t m;
      if (x == v) {
        m = x == 0 ? mzeros : x == 255 ? mones : 0;
      } else {
        m = mchanged;
        if (x == shiftright(v))
          m |= mright;
        else if (x == shiftleft(v))
          m |= mleft;
        if (x == 0)
          m |= mzeros;
        else if (x == 255)
          m |= mones;
        changed = true;
      }
      marks[k] = m;
    }
    marks[b] = mstop;
    if (!changed) {
      ++pending;
      continue;
    }
    flushrepeats(pending);
    encoderow(row, b);
  }
  flushrepeats(pending);
}

uint8_t* placepacked(const uint8_t* code, int32_t length, uint8_t* destination) {
  if (length > maxpacked) message("! oops, raster too big");
  uint8_t* p = destination;
  if (!p) {
    if (length > glyphownblock) {
      p = static_cast<uint8_t*>(getmem(length));
    } else {
      if (fonts.glyphpoolleft < length) {
        fonts.glyphpool = static_cast<uint8_t*>(getmem(glyphchunk));
        fonts.glyphpoolleft = glyphchunk;
      }
      p = fonts.glyphpool;
      fonts.glyphpool += length;
      fonts.glyphpoolleft -= length;
    }
  }
  std::memmove(p, code, static_cast<size_t>(length));
  return p;
}

void compressglyph(charrec* ch, const fontrec* font) {
  if (!ch->packet) message("! no raster?");
  glyphheader g;
  if (!readglyphheader(ch, &g)) message("! Bad glyph packet: header cut short");
  const uint8_t* packet = ch->packet;
  int32_t head = g.rasterat;
  // Of the long form's 32-bit fields only the low 16 bits count, as in the
  // download.
  int32_t w = static_cast<uint16_t>(g.w);
  int32_t h = static_cast<uint16_t>(g.h);
  int code = 0;
  if (font && ch >= font->chars && ch < font->chars + 256)
    code = static_cast<int>(ch - font->chars);

  fonts.packlen = 0;
  for (int32_t i = 0; i < head; ++i) packput(packet[i]);
  for (int i = 0; i < 4; ++i) packput(0);

  int32_t e = (ch->flags & chlongform) ? 0 : parameterroom;
  int32_t rasterlen = ch->packetlen - head;
  checkglyphsize(rasterlen, w, h, packet[0], code);
  int64_t z = int64_t{(w + 15) / 16} * 2 * h;
  if (z <= 0) z = 2;
  needglyphbuf(z + e, 3);
  std::memset(fonts.glyphbuf, 0, static_cast<size_t>(z + e));
  int32_t passed = 0;
  if (w > 0 && h > 0)
    passed = expandraster(packet + head, rasterlen, fonts.glyphbuf, w, h, packet[0]);
  int32_t p = head + passed;

  int32_t b = (w + 7) / 8;
  repack(fonts.glyphbuf, b, h);
  for (int32_t i = 0; i < e; ++i) packput(0);
  int32_t t = fonts.packlen;
  if (drv.debugmask & 32)
    std::fprintf(drv.err, "PK %ld bytes, unpacked %ld, compressed %ld\n", static_cast<long>(p - head),
                 static_cast<long>(int64_t{b} * h), static_cast<long>(t - head - 4));

  uint8_t* at;
  if (p >= t) {
    at = placepacked(fonts.packbuf, t, ch->packet);
  } else {
    // With -Z the PK loader gave every packet of more than 240 bytes a block
    // of its own.
    if (p > glyphownblock && ch->packetlen > glyphownblock) releasemem(ch->packet);
    at = placepacked(fonts.packbuf, t, nullptr);
  }
  storebe32(at + head, static_cast<uint32_t>(t - head - 4 - e));
  ch->packet = at;
  ch->packetlen = t;
  ch->flags |= chcompressed;
}
