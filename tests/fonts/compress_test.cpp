// Compressed bitmap fonts (-Z): the row code of every glyph form, the
// packet that replaces the PK one, the failures, and whole documents whose
// pages texc.pro must draw exactly as tex.pro draws them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "dvi/dvi.h"
#include "dvibuilder.h"
#include "fonts/fonts.h"
#include "gsrender.h"
#include "output/output.h"
#include "pkwriter.h"
#include "testutil.h"
#include "tfmwriter.h"

namespace {

// A stored glyph packet of the short form (the extended one for sizes past
// 255 or when asked) holding a plain bitmap (dyn_f
// 14): flag byte, w, h, hoff, voff, then the rows' bits.
std::vector<uint8_t> bitmappacket(int w, int h, const std::vector<uint8_t>& raster,
                                  bool extended = false) {
  extended = extended || w > 255 || h > 255;
  std::vector<uint8_t> p;
  p.push_back(extended ? 0xE4 : 0xE0);
  for (int v : {w, h, 0, 0}) {
    if (extended) p.push_back(static_cast<uint8_t>(v >> 8));
    p.push_back(static_cast<uint8_t>(v));
  }
  p.insert(p.end(), raster.begin(), raster.end());
  return p;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[3];
  for (uint8_t c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    s += b;
  }
  return s;
}

class compresstest : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    drv.compressfonts = true;
    captureoutput();
  }
  // A character holding a copy of the packet in a block of the program's.
  charrec* glyph(const std::vector<uint8_t>& packet, int escapement = 9, bool longform = false) {
    auto* p = static_cast<uint8_t*>(getmem(static_cast<int32_t>(packet.size())));
    std::memcpy(p, packet.data(), packet.size());
    chars_.push_back(charrec{});
    charrec* ch = &chars_.back();
    ch->packet = p;
    ch->packetlen = static_cast<int32_t>(packet.size());
    ch->escapement = static_cast<int16_t>(escapement);
    ch->flags = longform ? chlongform : 0;
    return ch;
  }
  // The code the re-encoded packet holds after its header and length.
  static std::vector<uint8_t> code(const charrec* ch) {
    glyphheader g;
    EXPECT_TRUE(readglyphheader(ch, &g));
    const uint8_t* p = ch->packet + g.rasterat;
    int32_t n = static_cast<int32_t>(bigendian(p, 4));
    return std::vector<uint8_t>(p + 4, p + 4 + n);
  }
  std::deque<charrec> chars_;
};

// The rows of a glyph b bytes wide, as PK bitmap raster bytes (whole bytes
// per row, so the bits of a row are its bytes).
std::vector<uint8_t> rows(std::initializer_list<std::vector<uint8_t>> r) {
  std::vector<uint8_t> out;
  for (const auto& row : r) out.insert(out.end(), row.begin(), row.end());
  return out;
}

TEST_F(compresstest, RowCodesOfTheExamplesAreWrittenIntoTheGlyphStrings) {
  std::vector<uint8_t> forty;       // bytes that are neither 0, 255 nor a shift of 0
  for (int i = 0; i < 40; ++i) forty.push_back(static_cast<uint8_t>(0x11 * (1 + i % 13)));
  std::vector<uint8_t> lastonly(20, 0);
  lastonly[19] = 128;
  std::vector<uint8_t> expectforty = {53};
  expectforty.insert(expectforty.end(), forty.begin(), forty.begin() + 18);
  expectforty.push_back(53);
  expectforty.insert(expectforty.end(), forty.begin() + 18, forty.begin() + 36);
  expectforty.push_back(57);
  expectforty.insert(expectforty.end(), forty.begin() + 36, forty.end());
  struct codecase {
    const char* name;
    int w, h;
    std::vector<uint8_t> raster;
    std::vector<uint8_t> code;
  } cases[] = {
      {"rows 0 24 24 0", 8, 4, {0, 24, 24, 0}, {162, 18, 24, 162, 18, 0}},
      {"R of the byte above, patched", 16, 2, rows({{15, 0}, {7, 0}}), {18, 15, 126}},
      {"L of the byte above", 16, 2, rows({{15, 0}, {31, 0}}), {18, 15, 90}},
      {"a shift that reaches the row's end is literal", 8, 2, {15, 31}, {18, 15, 18, 31}},
      {"a run of 255 and the end of the row", 32, 1, {255, 255, 255, 0}, {182, 252}},
      {"a run of 0 under a run of 255", 24, 2, rows({{255, 255, 255}, {0, 0, 0}}), {182, 252, 200, 252}},
      {"a skip of 19 bytes", 160, 1, lastonly, {161, 19, 128}},
      {"20 white rows", 8, 20, std::vector<uint8_t>(20, 0), {179, 163}},
      {"18 white rows", 8, 18, std::vector<uint8_t>(18, 0), {179}},
      {"two literal bytes", 16, 1, {0x5A, 0x3C}, {234, 0x5A, 0x3C}},
      {"a 40-byte literal row", 320, 1, forty, expectforty},
  };
  int charcode = 0;
  for (const codecase& c : cases) {
    SCOPED_TRACE(c.name);
    charrec* ch = glyph(bitmappacket(c.w, c.h, c.raster));
    compressglyph(ch, nullptr);
    EXPECT_EQ(code(ch), c.code);
    EXPECT_TRUE(ch->flags & chcompressed);
    // The string sent is the code and the five parameters.
    size_t before = output().size();
    sendglyph(ch, charcode++);
    std::vector<uint8_t> params = {static_cast<uint8_t>(c.w), static_cast<uint8_t>(c.h), 128, 128, 9};
    std::string sent = output().substr(before);
    std::string want = "<" + hex(c.code) + hex(params) + ">";
    std::string flat;
    for (char x : sent)
      if (x != '\n') flat += x;
    EXPECT_EQ(flat.substr(0, want.size()), want);
  }
}

TEST_F(compresstest, ShorterCodeStaysInPlaceLongerIsPlacedAnewAndTheLongFormHasNoRoom) {
  // 20 white rows: the code (2 bytes) and its room are shorter than the
  // 20 raster bytes, so the packet is overwritten where it is.
  charrec* small = glyph(bitmappacket(8, 20, std::vector<uint8_t>(20, 0)));
  uint8_t* old = small->packet;
  compressglyph(small, nullptr);
  EXPECT_EQ(small->packet, old);
  EXPECT_EQ(small->packetlen, 5 + 4 + 2 + 5);
  // One byte of raster: the code and its room are longer.
  charrec* grown = glyph(bitmappacket(8, 1, {0x5A}));
  old = grown->packet;
  compressglyph(grown, nullptr);
  EXPECT_NE(grown->packet, old);
  EXPECT_EQ(grown->packetlen, 5 + 4 + 2 + 5);
  EXPECT_EQ(code(grown), (std::vector<uint8_t>{18, 0x5A}));
  // The long download form carries its parameters as numbers: no room.
  charrec* longform = glyph(bitmappacket(8, 1, {0x5A}, true), 9, true);
  compressglyph(longform, nullptr);
  EXPECT_EQ(longform->packetlen, 9 + 4 + 2);
  sendglyph(longform, 70);
  EXPECT_NE(output().find("[<125A>8 1 128 128 9 70 D"), std::string::npos) << output();
}

TEST_F(compresstest, StatisticsLineUnderDebugBit32) {
  drv.debugmask = 32;
  compressglyph(glyph(bitmappacket(16, 20, std::vector<uint8_t>(40, 0))), nullptr);
  EXPECT_EQ(errtext(), "PK 39 bytes, unpacked 40, compressed 7\n");
}

TEST_F(compresstest, FailuresAreFatalWithTheirMessages) {
  // Noise 400 pixels wide and 800 high: its code passes 32760 bytes.
  std::vector<uint8_t> noise(50 * 800);
  uint32_t s = 12345;
  for (uint8_t& b : noise) {
    s = s * 1103515245 + 12345;
    b = static_cast<uint8_t>(s >> 16);
  }
  charrec* big = glyph(bitmappacket(400, 800, noise, true));
  charrec* none = glyph({0xE0, 1, 1, 0, 0});
  none->packet = nullptr;
  // A run-length raster that ends before its rows do.
  charrec* cut = glyph({0x80, 8, 8, 0, 0, 0x11});
  // A bitmap raster too short for its size.
  charrec* shortraster = glyph(bitmappacket(16, 4, {1, 2, 3}));
  struct {
    charrec* ch;
    const char* text;
  } cases[] = {
      {big, "zarvo: ! oops, raster too big\n"},
      {none, "zarvo: ! no raster?\n"},
      {cut, "zarvo: ! error while unpacking; more bits than required\n"},
      {shortraster, "zarvo: ! error while unpacking; more bits than required\n"},
  };
  for (auto& c : cases) {
    size_t before = errtext().size();
    EXPECT_EQ(exitstatus([&] { compressglyph(c.ch, nullptr); }), 1);
    EXPECT_EQ(errtext().substr(before), c.text);
  }
}

// ---------------------------------------------------------------------------
// Whole documents: the same pages with and without -Z, rendered by
// Ghostscript, must be the same pixels.

const std::string staged = ZARVO_BUILD_DIR "/share/zarvo/drives/c/emtex/ps";

// Glyphs that between them use every kind of code: edges that move by a
// pixel, solid blocks and holes, rows wider than 18 bytes, skips past 18
// bytes, runs of equal rows past 18, noise, and an empty glyph.
std::vector<pkglyph> testglyphs() {
  std::vector<pkglyph> g;
  auto add = [&](std::vector<std::string> r) {
    pkglyph x;
    x.code = static_cast<int32_t>(g.size()) + 33;
    x.tfm = 1 << 20;
    x.rows = std::move(r);
    x.dx = static_cast<int32_t>(x.rows.empty() ? 8 : x.rows[0].size() + 4) << 16;
    x.voff = static_cast<int32_t>(x.rows.size());
    g.push_back(x);
  };
  // A disc: edges moving by one pixel per row.
  std::vector<std::string> disc;
  for (int y = -30; y <= 30; ++y) {
    std::string r;
    for (int x = -30; x <= 30; ++x) r += x * x + y * y <= 900 ? '*' : '.';
    disc.push_back(r);
  }
  add(disc);
  // A frame 230 pixels wide: long runs of black, a hole, 40 equal rows.
  std::vector<std::string> frame;
  for (int y = 0; y < 60; ++y)
    frame.push_back(y < 6 || y >= 54 ? std::string(230, '*')
                                     : std::string(6, '*') + std::string(218, '.') + std::string(6, '*'));
  add(frame);
  // Noise, with a right edge that only moves at the far end.
  std::vector<std::string> noise;
  uint32_t s = 7;
  for (int y = 0; y < 40; ++y) {
    std::string r;
    for (int x = 0; x < 200; ++x) {
      s = s * 1103515245 + 12345;
      r += x < 60 ? ((s >> 20) & 1 ? '*' : '.') : x >= 190 + (y % 5) ? '*' : '.';
    }
    noise.push_back(r);
  }
  add(noise);
  // Diagonal stripes: each byte a shift of the one above.
  std::vector<std::string> stripes;
  for (int y = 0; y < 50; ++y) {
    std::string r;
    for (int x = 0; x < 90; ++x) r += (x + y) % 9 < 3 ? '*' : '.';
    stripes.push_back(r);
  }
  add(stripes);
  add({"*"});
  add({"........", "........"});   // white: drawn as nothing
  return g;
}

std::string makedocument(const std::string& dir) {
  std::vector<pkglyph> glyphs = testglyphs();
  pkdesc p;
  p.glyphs = glyphs;
  EXPECT_TRUE(writepk(dir + "/zz.300pk", p));
  tfmdesc t;
  t.bc = 33;
  t.ec = 33 + static_cast<int>(glyphs.size()) - 1;
  t.widths.assign(glyphs.size(), 1 << 20);
  EXPECT_TRUE(writetfm(dir + "/zz.tfm", t));
  dvibuilder b;
  b.pre();
  b.bop();
  b.fntdef(0, 0, 10 << 16, 10 << 16, "zz");
  b.fnt(0);
  for (int line = 0; line < 3; ++line) {
    b.down(100 << 16);
    b.push();
    for (size_t i = 0; i < glyphs.size(); ++i) {
      b.setchar(static_cast<int>(33 + i));
      b.right(60 << 16);
    }
    b.pop();
  }
  b.eop();
  b.post();
  EXPECT_TRUE(b.save(dir + "/zz.dvi"));
  return dir + "/zz.dvi";
}

TEST(compresseddocument, TexcDrawsEveryCodeAsTexDrawsTheBitmap) {
  REQUIRE_GS();
  std::string dir = maketempdir();
  makedocument(dir);
  std::vector<std::string> env = {"TEXFONTS=" + dir, "TEXPKS=" + dir + "/%f.%dpk",
                                  "TEXCONFIG=" + dir, "HOME=" + dir, "PRINTER=",
                                  "ZARVOHEADERS=" + staged};
  runresult plain = runzarvo({"-q", "-M", "-o", "plain.ps", "zz.dvi"}, dir, env);
  runresult packed = runzarvo({"-q", "-M", "-Z", "-o", "packed.ps", "zz.dvi"}, dir, env);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(packed.status, 0) << packed.err;
  std::string ps = readfile(dir + "/packed.ps");
  EXPECT_NE(ps.find("%%BeginProcSet: texc.pro"), std::string::npos);
  EXPECT_EQ(ps.find("%%BeginProcSet: tex.pro"), std::string::npos);
  EXPECT_LT(ps.size(), readfile(dir + "/plain.ps").size());
  gsresult a = gsrender({dir + "/plain.ps"}, 300);
  gsresult z = gsrender({dir + "/packed.ps"}, 300);
  ASSERT_FALSE(a.errors) << a.log;
  ASSERT_FALSE(z.errors) << z.log;
  ASSERT_EQ(a.pages.size(), 1u);
  ASSERT_EQ(z.pages.size(), 1u);
  EXPECT_GT(countink(a.pages[0]), 20000);
  EXPECT_TRUE(a.pages[0].pix == z.pages[0].pix) << "the pages differ";
}

}  // namespace
