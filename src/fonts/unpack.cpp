// PK rasters: plain bitmaps and the run-length code with repeated rows,
// unpacked into rows of whole 16-bit units.
#include <cstring>

#include "base/base.h"
#include "fonts/fonts.h"

const uint16_t lowmasks[17] = {0,    1,    3,    7,     15,    31,    63,    127,  255,
                               511,  1023, 2047, 4095,  8191,  16383, 32767, 65535};

namespace {

// Packed numbers beyond this are nonsense in any glyph; saturating keeps the
// arithmetic defined while the bounds below reject the raster.
constexpr int64_t countlimit = int64_t(1) << 40;

struct rasterreader {
  const uint8_t* raster;
  int32_t len;
  int32_t pos = 0;         // byte being read
  int shift = 0;           // nybble mode: 4 for the high half, 0 for the low one
  int bitsleft = 0;        // bitmap mode: unread bits of raster[pos]
  int dynf = 0;
  int64_t repeat = 0;      // pending repeat count
  int32_t nybbles = 0;     // nybbles read so far
  int64_t bits = 0;        // bits read so far
};

[[noreturn]] void overrun() { fatal("! error while unpacking; more bits than required"); }

int nextnybble(rasterreader& r) {
  int32_t byte = r.nybbles / 2;
  if (byte >= r.len) overrun();
  int n = r.nybbles % 2 ? r.raster[byte] & 15 : r.raster[byte] >> 4;
  r.nybbles++;
  return n;
}

int nextbit(rasterreader& r) {
  int64_t byte = r.bits / 8;
  if (byte >= r.len) overrun();
  int b = (r.raster[byte] >> (7 - r.bits % 8)) & 1;
  r.bits++;
  return b;
}

int64_t nextcount(rasterreader& r) {
  int i = nextnybble(r);
  if (i == 0) {
    int64_t z = 0, j = 0;
    do {
      z++;
      j = nextnybble(r);
    } while (j == 0);
    for (; z > 0; z--) {
      j = 16 * j + nextnybble(r);
      if (j > countlimit) j = countlimit;
    }
    return j - 15 + (13 - r.dynf) * 16 + r.dynf;
  }
  if (i <= r.dynf) return i;
  if (i < 14) return (i - r.dynf - 1) * 16 + nextnybble(r) + r.dynf + 1;
  if (r.repeat != 0) fatal("! recursive repeat count in pk file");
  r.repeat = 1;
  if (i == 14) r.repeat = nextcount(r);
  return nextcount(r);
}

}  // namespace

void checkglyphsize(int32_t rasterlen, int32_t w, int32_t h, int flag, int code) {
  if (w <= 0 || h <= 0) return;
  if (flag >> 4 == 14) {
    // The bits run on from row to row: w x h of them, in whole bytes.
    if ((int64_t{w} * h + 7) / 8 > rasterlen) overrun();
  } else if (2 * ((int64_t{w} + 15) / 16) * h > maxglyphbitmap) {
    messagef("! Glyph of character %d is %ld x %ld pixels, larger than a printer takes", code,
             static_cast<long>(w), static_cast<long>(h));
  }
}

int32_t expandraster(const uint8_t* raster, int32_t rasterlen, uint8_t* buf, int32_t w,
                     int32_t h, int flag) {
  if (w <= 0 || h <= 0) return 0;
  rasterreader r{raster, rasterlen < 0 ? 0 : rasterlen};
  r.dynf = flag >> 4;
  const int32_t rowunits = (w + 15) / 16;
  uint8_t* out = buf;
  auto writeunit = [&](uint32_t word) {
    *out++ = uint8_t(word >> 8);
    *out++ = uint8_t(word);
  };

  if (r.dynf == 14) {
    for (int32_t row = 0; row < h; row++) {
      uint32_t word = 0;
      int ubits = 16;
      for (int32_t c = 0; c < w; c++) {
        if (nextbit(r)) word |= 1u << (ubits - 1);
        if (--ubits == 0) {
          writeunit(word);
          word = 0;
          ubits = 16;
        }
      }
      if (ubits < 16) writeunit(word);
    }
    return int32_t((r.bits - 1) / 8);
  }

  int64_t rowsleft = h;
  int64_t hbit = w;           // bits left in the row
  int ubits = 16;             // bits left in the unit
  uint32_t word = 0;
  bool black = flag & 8;
  while (rowsleft > 0) {
    int64_t count = nextcount(r);
    while (count > 0) {
      if (rowsleft <= 0) overrun();
      if (count <= ubits && count < hbit) {
        if (black) word += lowmasks[ubits] - lowmasks[ubits - count];
        ubits -= int(count);
        hbit -= count;
        count = 0;
      } else if (hbit <= count && hbit <= ubits) {
        if (black) word += lowmasks[ubits] - lowmasks[ubits - hbit];
        writeunit(word);
        // The row just finished is copied as often as the repeat count says.
        if (r.repeat > rowsleft - 1) overrun();
        for (int64_t k = 0; k < r.repeat; k++) {
          std::memcpy(out, out - 2 * rowunits, 2 * size_t(rowunits));
          out += 2 * rowunits;
        }
        rowsleft -= r.repeat + 1;
        r.repeat = 0;
        word = 0;
        ubits = 16;
        count -= hbit;
        hbit = w;
      } else {
        if (black) word += lowmasks[ubits];
        writeunit(word);
        count -= ubits;
        hbit -= ubits;
        word = 0;
        ubits = 16;
      }
    }
    black = !black;
  }
  if (rowsleft != 0 || hbit != w) overrun();
  return r.nybbles / 2;
}
