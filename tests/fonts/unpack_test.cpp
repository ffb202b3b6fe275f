// PK rasters: both encodings, repeat counts, packed numbers, and rasters
// that do not fit their glyph.
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fonts/fonts.h"
#include "pkwriter.h"
#include "testutil.h"

namespace {

class unpacktest : public zarvotest {
 protected:
  // Unpacks into a buffer with guard bytes after it, which must stay intact.
  std::vector<std::string> unpack(const std::vector<uint8_t>& raster, int w, int h, int flag,
                                  int32_t* used = nullptr, int32_t len = -1) {
    size_t n = size_t(2 * ((w + 15) / 16) * h);
    buf.assign(n + 8, 0);
    for (size_t i = n; i < buf.size(); i++) buf[i] = 0xa5;
    guard = n;
    int32_t u = expandraster(raster.data(), len < 0 ? int32_t(raster.size()) : len,
                             buf.data(), w, h, flag);
    if (used) *used = u;
    return bitmaprows(buf.data(), w, h);
  }
  bool guardintact() const {
    for (size_t i = guard; i < buf.size(); i++)
      if (buf[i] != 0xa5) return false;
    return true;
  }
  // The bits after the w-th pixel of every row are 0.
  bool paddingclear(int w, int h) const {
    int rowbytes = 2 * ((w + 15) / 16);
    for (int r = 0; r < h; r++)
      for (int x = w; x < 8 * rowbytes; x++)
        if (buf[size_t(r * rowbytes + x / 8)] & (0x80 >> (x % 8))) return false;
    return true;
  }
  std::vector<uint8_t> buf;
  size_t guard = 0;
};

TEST_F(unpacktest, bitmaprowsrunonwithoutalignment) {
  // 1100000001 0011111111: the second row starts at bit 5 of byte 1.
  int32_t used = -1;
  auto rows = unpack({0xc0, 0x4f, 0xf0}, 10, 2, 14 << 4, &used);
  EXPECT_EQ(rows, (std::vector<std::string>{"**.......*", "..********"}));
  EXPECT_EQ(used, 2);   // the byte that holds the last bit read
  EXPECT_EQ(buf[0], 0xc0);
  EXPECT_EQ(buf[1], 0x40);
  EXPECT_EQ(buf[2], 0x3f);
  EXPECT_EQ(buf[3], 0xc0);
  // 16 bits: the last one read is in byte 1.
  EXPECT_EQ(unpack({0xff, 0x01}, 8, 2, 14 << 4, &used),
            (std::vector<std::string>{"********", ".......*"}));
  EXPECT_EQ(used, 1);
}

// Glyphs encoded by the writer come back pixel for pixel, in every encoding.
TEST_F(unpacktest, roundtrips) {
  std::vector<std::vector<std::string>> glyphs = {
      {"*"},
      {"**..", "**..", "**..", "....", "****"},                  // repeated rows
      {"****************", "................", "****************"},   // runs end with rows and units
      {"*****************", "*...............*", "*...............*", "*...............*",
       "*****************"},                                       // 17 wide
      {"..........", ".........*", "**********", "**********", "*.........",
       ".........."},                                              // runs across rows
      {std::string(70, '.') + "*", std::string(71, '*'), std::string(71, '*'),
       std::string(71, '.')},                                      // long runs: big numbers
  };
  struct {
    pkencoding enc;
    int dynf;
    bool repeats;
  } modes[] = {{pkencoding::bitmap, -1, true},     {pkencoding::runlength, -1, true},
               {pkencoding::runlength, 0, true},   {pkencoding::runlength, 1, false},
               {pkencoding::runlength, 13, true},  {pkencoding::runlength, 7, false}};
  for (auto& g : glyphs) {
    for (auto& m : modes) {
      pkglyph p;
      p.rows = g;
      p.encoding = m.enc;
      p.dynf = m.dynf;
      p.repeats = m.repeats;
      pkraster r = encoderaster(p);
      int flag = r.dynf << 4 | (r.black ? 8 : 0);
      int w = int(g[0].size()), h = int(g.size());
      EXPECT_EQ(unpack(r.bytes, w, h, flag), g) << w << "x" << h << " dynf " << r.dynf;
      EXPECT_TRUE(guardintact());
      EXPECT_TRUE(paddingclear(w, h)) << w << "x" << h << " dynf " << r.dynf;
    }
  }
}

TEST_F(unpacktest, packednumbersandrepeatcounts) {
  struct {
    const char* what;
    std::vector<int> nybbles;
    int dynf;
    bool black;
    int w, h;
    std::vector<std::string> want;
  } cases[] = {
      // 0 1 0 with dyn_f 10: 16 x 1 + 0 - 15 + 3 x 16 + 10 = 59.
      {"long number", {0, 1, 0, 1}, 10, false, 60, 1, {std::string(59, '.') + "*"}},
      {"two-nybble number", {11, 12, 1}, 10, true, 24, 1, {std::string(23, '*') + "."}},
      {"15 is one repeat", {15, 2, 2}, 13, true, 4, 2, {"**..", "**.."}},
      {"14 and a count", {14, 2, 2, 2}, 13, true, 4, 3, {"**..", "**..", "**.."}},
      {"repeat waits for its row", {2, 4, 15, 2}, 13, true, 4, 3, {"**..", "..**", "..**"}},
  };
  for (auto& c : cases) {
    int32_t used = -1;
    SCOPED_TRACE(c.what);
    auto rows = unpack(nybblebytes(c.nybbles), c.w, c.h, c.dynf << 4 | (c.black ? 8 : 0), &used);
    EXPECT_EQ(rows, c.want) << c.what;
    EXPECT_EQ(used, int32_t(c.nybbles.size() / 2)) << c.what;
  }
}

// Rasters that do not fit w x h, or their stored length, stop with the
// fatal message and never write outside the bitmap.
TEST_F(unpacktest, badrastersarefatal) {
  const char* more = "zarvo: ! error while unpacking; more bits than required\n";
  const char* recursive = "zarvo: ! recursive repeat count in pk file\n";
  struct {
    const char* what;
    std::vector<uint8_t> raster;
    int32_t len;   // -1: the whole raster
    int dynf;
    int w, h;
    const char* text;
  } cases[] = {
      {"14 then 14", nybblebytes({14, 14, 2, 2, 2}), -1, 13, 4, 3, recursive},
      {"15 before the row ends", nybblebytes({15, 2, 15, 2}), -1, 13, 4, 3, recursive},
      {"run past the last row", nybblebytes({9, 0}), -1, 13, 4, 2, more},
      {"run a unit past the last row", nybblebytes(packednumber(20, 13)), -1, 13, 4, 1, more},
      {"repeat past the last row", nybblebytes({14, 5, 4}), -1, 13, 4, 3, more},
      {"runs end inside a row", nybblebytes({4, 3}), -1, 13, 8, 1, more},
      {"raster ends early", nybblebytes({4, 4, 4}), -1, 13, 8, 2, more},
      {"stored length ends early", nybblebytes({4, 4, 4, 4}), 1, 13, 8, 2, more},
      {"bitmap longer than its packet", {0xff, 0xff}, -1, 14, 8, 3, more},
      {"bitmap past its stored length", {0xff, 0xff, 0xff}, 2, 14, 8, 3, more},
      {"empty raster", {}, -1, 13, 1, 1, more},
  };
  size_t seen = 0;
  for (auto& c : cases) {
    EXPECT_EQ(exitstatus([&] { unpack(c.raster, c.w, c.h, c.dynf << 4, nullptr, c.len); }), 1)
        << c.what;
    std::string t = errtext();
    EXPECT_EQ(t.substr(seen), c.text) << c.what;
    seen = t.size();
    EXPECT_TRUE(guardintact()) << c.what;
  }
}

TEST_F(unpacktest, emptyglyphreadsnothing) {
  EXPECT_EQ(expandraster(nullptr, 0, nullptr, 0, 5, 0), 0);
  EXPECT_EQ(expandraster(nullptr, 0, nullptr, 5, 0, 14 << 4), 0);
}

}  // namespace
