/*
 * Turns glyphs drawn as text rows into PK bytes, from one raster up to a whole file. encoderaster
 * packs the pixels as a plain bitmap or as run-length nybbles, pkpacket puts the size and offset
 * fields in front of that raster, and makepk joins the packets between the preamble and the
 * postamble byte. Nothing is kept between calls. Values too wide for their field are cut to its
 * low bits, not refused, so a test can also write odd fonts on purpose.
 */
#include "pkwriter.h"

#include <cstdio>

namespace {

// Keeps only the low 8 bits, which put2 to put4 rely on when they pass a value unmasked. A
// negative offset comes out in two's complement: -1 is written as 255.
void put1(std::vector<uint8_t>& out, uint32_t v) { out.push_back(uint8_t(v)); }
void put2(std::vector<uint8_t>& out, uint32_t v) {
  put1(out, v >> 8);
  put1(out, v);
}
void put3(std::vector<uint8_t>& out, uint32_t v) {
  put1(out, v >> 16);
  put2(out, v);
}
void put4(std::vector<uint8_t>& out, uint32_t v) {
  put2(out, v >> 16);
  put2(out, v);
}

// The first row sets the width for the whole glyph. Later rows that are shorter read as white on
// the right, and longer ones are cut off.
int glyphw(const pkglyph& g) { return g.rows.empty() ? 0 : int(g.rows[0].size()); }
int glyphh(const pkglyph& g) { return int(g.rows.size()); }

bool black(const pkglyph& g, int r, int c) {
  const std::string& row = g.rows[r];
  return c < int(row.size()) && (row[c] == '*' || row[c] == 'X');
}

struct run {
  bool black;
  int32_t length;
  int row;          // emitted row in which the run starts
};

// Runs over the rows that are written out, and the repeat count of each
// written row.  A row can only carry a repeat count when some run starts in
// it, since the count is sent just before such a run.
void makeruns(const pkglyph& g, std::vector<run>& runs, std::vector<int>& repeat) {
  int w = glyphw(g), h = glyphh(g);
  // Runs flow from the end of one row into the next, so a row's first pixel is compared with the
  // last pixel above it. A skipped repeat is a copy of its emitted row, so the row above always
  // matches the last one written.
  auto startsrun = [&](int r) {
    if (r == 0) return true;
    if (black(g, r, 0) != black(g, r - 1, w - 1)) return true;
    for (int c = 1; c < w; c++)
      if (black(g, r, c) != black(g, r, c - 1)) return true;
    return false;
  };
  std::vector<int> rows;
  for (int r = 0; r < h;) {
    int k = 0;
    // The rows "..*", "***", "***" get no repeat count, because no run starts in the second or
    // third; they become runs of 2 white and 7 black. Rows are compared as text, so "*" and "X"
    // count as different here though both are black.
    if (g.repeats && startsrun(r))
      while (r + k + 1 < h && g.rows[r + k + 1] == g.rows[r]) k++;
    rows.push_back(r);
    repeat.push_back(k);
    r += k + 1;
  }
  for (int e = 0; e < int(rows.size()); e++) {
    for (int c = 0; c < w; c++) {
      bool b = black(g, rows[e], c);
      if (!runs.empty() && runs.back().black == b)
        runs.back().length++;
      else
        runs.push_back({b, 1, e});
    }
  }
}

std::vector<int> runnybbles(const std::vector<run>& runs, const std::vector<int>& repeat,
                            int dynf) {
  std::vector<int> out;
  int lastrow = -1;
  for (const run& r : runs) {
    // The count goes out once, before the first run that starts in the row. Rows in which no run
    // starts are passed over here, and makeruns has left their count at 0.
    if (r.row != lastrow) {
      lastrow = r.row;
      // A single repeat is the nybble 15 alone; a larger count is 14 followed by the packed count.
      if (repeat[r.row] == 1) {
        out.push_back(15);
      } else if (repeat[r.row] > 1) {
        out.push_back(14);
        for (int n : packednumber(repeat[r.row], dynf)) out.push_back(n);
      }
    }
    for (int n : packednumber(r.length, dynf)) out.push_back(n);
  }
  return out;
}

}  // namespace

std::vector<int> packednumber(int32_t n, int dynf) {
  std::vector<int> out;
  // The largest number that fits in two nybbles. With dynf 10 it is 58: 11 becomes 11, 0 and 58
  // becomes 13, 15. The first nybble never exceeds 13, which leaves 14 and 15 free for repeat
  // counts.
  int32_t twolimit = (13 - dynf) * 16 + dynf;
  if (n <= dynf) {
    out.push_back(n);
  } else if (n <= twolimit) {
    int32_t m = n - dynf - 1;
    out.push_back(m / 16 + dynf + 1);
    out.push_back(m % 16);
  } else {
    // Here m is at least 16, so there are two or more hex digits, preceded by one zero fewer than
    // the digits. With dynf 10, 59 gives m = 16 and the nybbles 0, 1, 0.
    uint32_t m = uint32_t(n - twolimit + 15);
    std::vector<int> digits;
    for (; m; m >>= 4) digits.insert(digits.begin(), int(m & 15));
    for (size_t i = 1; i < digits.size(); i++) out.push_back(0);
    for (int d : digits) out.push_back(d);
  }
  return out;
}

std::vector<uint8_t> nybblebytes(const std::vector<int>& nybbles) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < nybbles.size(); i += 2) {
    int lo = i + 1 < nybbles.size() ? nybbles[i + 1] : 0;
    out.push_back(uint8_t(nybbles[i] << 4 | lo));
  }
  return out;
}

pkraster encoderaster(const pkglyph& g) {
  pkraster out;
  if (g.rawraster) {
    out.bytes = g.raster;
    out.dynf = g.rawdynf;
    out.black = g.rawblack;
    return out;
  }
  int w = glyphw(g), h = glyphh(g);
  // Rows follow each other with no padding between them; only the last byte is filled up. A 3 by 3
  // glyph takes 9 bits, so 2 bytes.
  std::vector<uint8_t> bitmap((int64_t(w) * h + 7) / 8, 0);
  int64_t bit = 0;
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++, bit++)
      if (black(g, r, c)) bitmap[bit / 8] |= uint8_t(0x80 >> (bit % 8));
  // An empty glyph takes this path even when run-length is asked for, since runs.front() below
  // needs at least one run.
  if (g.encoding == pkencoding::bitmap || w == 0 || h == 0) {
    out.bytes = bitmap;
    return out;
  }
  std::vector<run> runs;
  std::vector<int> repeat;
  makeruns(g, runs, repeat);
  int best = g.dynf;
  if (best < 0) {
    size_t bestsize = SIZE_MAX;
    for (int d = 0; d <= 13; d++) {
      size_t n = runnybbles(runs, repeat, d).size();
      // On a tie the smallest dyn_f wins.
      if (n < bestsize) bestsize = n, best = d;
    }
  }
  std::vector<uint8_t> packed = nybblebytes(runnybbles(runs, repeat, best));
  // A bitmap of equal size is preferred, but a forced dynf keeps the run-length code whatever its
  // size.
  if (g.encoding == pkencoding::automatic && g.dynf < 0 && bitmap.size() <= packed.size()) {
    out.bytes = bitmap;
    return out;
  }
  out.bytes = packed;
  out.dynf = best;
  out.black = runs.front().black;
  return out;
}

std::vector<uint8_t> pkpreamble(const pkdesc& desc) {
  std::vector<uint8_t> out;
  put1(out, 247);
  put1(out, 89);
  put1(out, uint32_t(desc.comment.size()));
  out.insert(out.end(), desc.comment.begin(), desc.comment.end());
  put4(out, uint32_t(desc.designsize));
  put4(out, desc.checksum);
  put4(out, uint32_t(desc.hppp));
  put4(out, uint32_t(desc.vppp));
  return out;
}

std::vector<uint8_t> pkpacket(const pkglyph& g) {
  pkraster r = encoderaster(g);
  // These overrides change only the header fields; the raster still follows the real rows.
  int32_t w = g.w >= 0 ? g.w : glyphw(g);
  int32_t h = g.h >= 0 ? g.h : glyphh(g);
  int32_t n = int32_t(r.bytes.size());
  int32_t dm = g.dx >> 16;
  // The two shorter forms hold only a whole-pixel horizontal escapement and a one-byte code, so a
  // fraction in dx or any dy needs the long form.
  bool whole = (g.dx & 0xffff) == 0 && g.dy == 0 && g.code >= 0 && g.code <= 255;
  pkform form = g.form;
  if (form == pkform::automatic) {
    // The length must fit in 10 bits here, two in the flag byte and eight after it; the extended
    // form has 18. A length of 300 is sent as 1 and 44.
    if (whole && dm >= 0 && dm < 256 && g.tfm >= 0 && g.tfm < (1 << 24) && w < 256 &&
        h < 256 && g.hoff >= -128 && g.hoff < 128 && g.voff >= -128 && g.voff < 128 &&
        8 + n < 1024)
      form = pkform::shortform;
    else if (whole && dm >= 0 && dm < 65536 && g.tfm >= 0 && g.tfm < (1 << 24) &&
             w < 65536 && h < 65536 && g.hoff >= -32768 && g.hoff < 32768 &&
             g.voff >= -32768 && g.voff < 32768 && 13 + n < (1 << 18))
      form = pkform::extshort;
    else
      form = pkform::longform;
  }
  int flag = r.dynf << 4 | (r.black ? 8 : 0);
  std::vector<uint8_t> out;
  switch (form) {
    case pkform::automatic:
    case pkform::shortform: {
      // The length counts what follows the character code: 3 bytes of width and 5 one-byte fields,
      // then the raster. The same count gives 13 for the extended form and 28 for the long one.
      int32_t pl = g.pl ? *g.pl : 8 + n;
      put1(out, flag | ((pl >> 8) & 3));
      put1(out, pl);
      put1(out, g.code);
      put3(out, g.tfm);
      put1(out, dm);
      put1(out, w);
      put1(out, h);
      put1(out, g.hoff);
      put1(out, g.voff);
      break;
    }
    case pkform::extshort: {
      int32_t pl = g.pl ? *g.pl : 13 + n;
      put1(out, flag | 4 | ((pl >> 16) & 3));
      put2(out, pl);
      put1(out, g.code);
      put3(out, g.tfm);
      put2(out, dm);
      put2(out, w);
      put2(out, h);
      put2(out, g.hoff);
      put2(out, g.voff);
      break;
    }
    case pkform::longform: {
      int32_t pl = g.pl ? *g.pl : 28 + n;
      put1(out, flag | 7);
      put4(out, pl);
      put4(out, g.code);
      put4(out, g.tfm);
      put4(out, g.dx);
      put4(out, g.dy);
      put4(out, w);
      put4(out, h);
      put4(out, g.hoff);
      put4(out, g.voff);
      break;
    }
  }
  out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  return out;
}

std::vector<uint8_t> makepk(const pkdesc& desc) {
  std::vector<uint8_t> out = pkpreamble(desc);
  for (const pkglyph& g : desc.glyphs) {
    std::vector<uint8_t> p = pkpacket(g);
    out.insert(out.end(), p.begin(), p.end());
  }
  put1(out, 245);
  out.insert(out.end(), desc.trailer.begin(), desc.trailer.end());
  return out;
}

bool writebytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs even after a short write, and its result counts because buffered bytes may fail
  // only then.
  return std::fclose(f) == 0 && ok;
}

bool writepk(const std::string& path, const pkdesc& desc) {
  return writebytes(path, makepk(desc));
}

std::vector<std::string> bitmaprows(const uint8_t* buf, int w, int h) {
  // Rows are padded to 16-bit words, so a width of 17 takes 4 bytes.
  int rowbytes = 2 * ((w + 15) / 16);
  std::vector<std::string> out;
  for (int r = 0; r < h; r++) {
    std::string row;
    for (int c = 0; c < rowbytes * 8; c++) {
      bool b = buf[r * rowbytes + c / 8] & (0x80 >> (c % 8));
      // Padding bits must stay clear; show a stray one as '!'.
      if (c < w)
        row += b ? '*' : '.';
      else if (b)
        row += '!';
    }
    out.push_back(row);
  }
  return out;
}
