// TFM widths: the fixed-point product, the loader's checks and fallbacks,
// and malformed files.
#include <string>
#include <vector>

#include "base/paths.h"
#include "driver/driver.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "pkwriter.h"
#include "testutil.h"
#include "tfmwriter.h"

namespace {

// The first operand is a fix-word, with 1 << 20 standing for 1.0, so the result is a * b / 2^20
// with the fraction dropped toward zero: 1 << 19 times 101 is 50.5 and gives 50. In the wrapping
// case the true product is close to 335542272, and the expected value lies 2^27 below it.
TEST(fixmul, knownproducts) {
  struct {
    int32_t a, b, want;
  } cases[] = {
      {1 << 20, 655360, 655360},
      {1 << 20, -12345, -12345},
      {1193046, 655360, 745653},     // exact product 745653.75: truncated
      {-1193046, 655360, -745653},   // negative operands mirror the positive case
      {1193046, -655360, -745653},
      {-1193046, -655360, 745653},
      {1 << 19, 101, 50},
      {0, 655360, 0},
      {3 << 20, 1 << 24, 3 << 24},
      // The middle sum passes 2^31 and wraps as 32-bit signed arithmetic does.
      {0x7fffffff, 0x27fff, 201324544},
      // -2^31 has no 32-bit negation: its magnitude is taken unsigned.
      {INT32_MIN, 1 << 19, -(1 << 30)},
      {1 << 19, INT32_MIN, -(1 << 30)},
  };
  for (auto& c : cases)
    EXPECT_EQ(fixmul(c.a, c.b), c.want) << c.a << " x " << c.b;
}

// The loader works on the globals paths, pg and fonts as well as on the record passed in, so SetUp
// sets what it needs of them before each test.
class tfmtest : public zarvotest {
 protected:
  std::string dir;
  fontrec font{};

  void SetUp() override {
    // Runs first, so that nothing the base class sets up can overwrite the values below.
    zarvotest::SetUp();
    dir = maketempdir();
    paths.tfmpath = poolcopy(dir);
    // 1 DVI unit = 1 sp, one pixel per point: 65536 units per pixel.
    pg.tfmconv = 1.0 / 16;
    pg.hpixconv = 1.0 / 65536;
    // Largest design size difference, in DVI units, that passes without a warning.
    pg.sizetolerance = 273;
    font.name = "foo";
    font.area = "";
    // Widths are scaled by this size: a fix-word of 1 << 20 becomes 655360 units, which hpixconv
    // turns into 10 pixels.
    font.atsize = 655360;
    font.dsize = 655360;
  }
  // The pointer is good only while its string stays in place in keep; another push_back may move
  // the strings, so each test relies on the single call in SetUp.
  const char* poolcopy(const std::string& s) {
    keep.push_back(s);
    return keep.back().c_str();
  }
  std::vector<std::string> keep{};
  size_t seen = 0;
  // What was written to the diagnostics since the last call.
  std::string newtext() {
    std::string t = errtext();
    // Needs the diagnostics text to grow only: substr throws if seen lies past its end.
    std::string n = t.substr(seen);
    seen = t.size();
    return n;
  }
  void write(const std::string& name, const tfmdesc& desc) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(writetfm(dir + "/" + name, desc));
  }
};

// Widths 10 px, 2.5 px (rounds up) and -2.5 px (rounds away from zero).
tfmdesc threechars() {
  tfmdesc s;
  s.bc = 65;
  s.ec = 68;
  // Indexed by code minus bc. At 655360 units, 262144 (a quarter) gives 163840 units, or 2.5
  // pixels; the zero makes code 67 a gap inside the range.
  s.widths = {1 << 20, 262144, 0, -262144};
  return s;
}

TEST_F(tfmtest, widthsandescapements) {
  write("foo.tfm", threechars());
  font.chars[64].dviwidth = 77;   // outside bc..ec: left as the caller set it
  font.chars[69].flags = 4;
  EXPECT_EQ(readtfmwidths(&font), 3);   // 67 has an all-zero char_info
  EXPECT_EQ(font.loadstate, 1);
  EXPECT_EQ(font.chars[65].dviwidth, 655360);
  EXPECT_EQ(font.chars[65].escapement, 10);
  EXPECT_EQ(font.chars[66].dviwidth, 163840);
  EXPECT_EQ(font.chars[66].escapement, 3);
  EXPECT_EQ(font.chars[67].dviwidth, 0);
  EXPECT_EQ(font.chars[68].dviwidth, -163840);
  EXPECT_EQ(font.chars[68].escapement, -3);
  EXPECT_EQ(font.chars[65].flags, 0);
  EXPECT_EQ(font.chars[64].dviwidth, 77);
  EXPECT_EQ(font.chars[69].flags, 4);
  EXPECT_EQ(errtext(), "");
  EXPECT_EQ(fonts.tfm.file, nullptr);
}

TEST_F(tfmtest, residentfontflagsitscharacters) {
  write("foo.tfm", threechars());
  font.resident = reinterpret_cast<psfontrec*>(&font);   // only tested for null
  // Starts from other bits, so that a final 1 shows the flags are assigned, not merged. The gap at
  // 67 is flagged too.
  font.chars[65].flags = 6;
  readtfmwidths(&font);
  for (int k = 65; k <= 68; k++) EXPECT_EQ(font.chars[k].flags, 1) << k;
}

// A zero checksum on either side turns the comparison off, and the design size tolerance is
// inclusive: 273 units off is silent, 274 warns.
TEST_F(tfmtest, checksumanddesignsizewarnings) {
  struct {
    uint32_t tfmsum, fontsum;
    int32_t designsize;   // in DVI units, tfmconv = 1/16
    const char* want;
  } cases[] = {
      {0, 5, 655360, ""},
      {5, 0, 655360, ""},
      {5, 5, 655360, ""},
      {5, 6, 655360, "zarvo: Checksum mismatch in foo.tfm\n"},
      {0, 0, 655360 + 273, ""},
      {0, 0, 655360 - 273, ""},
      {0, 0, 655360 + 274, "zarvo: Design size mismatch in foo.tfm\n"},
      {0, 0, 655360 - 274, "zarvo: Design size mismatch in foo.tfm\n"},
  };
  for (auto& c : cases) {
    tfmdesc s = threechars();
    s.checksum = c.tfmsum;
    // Undoes tfmconv: 655360 * 16 is 10 << 20, the fix-word for 10pt.
    s.designsize = c.designsize * 16;
    write("foo.tfm", s);
    font.checksum = c.fontsum;
    // Cleared each round, so the check below can't pass on a width left by the previous case.
    font.chars[65].dviwidth = 0;
    readtfmwidths(&font);
    EXPECT_EQ(newtext(), c.want) << c.tfmsum << " " << c.fontsum << " " << c.designsize;
    EXPECT_EQ(font.chars[65].dviwidth, 655360);   // used all the same
  }
}

TEST_F(tfmtest, missingfilefallsbacktocmr10) {
  tfmdesc s = threechars();
  s.checksum = 1;
  write("cmr10.tfm", s);
  // Differs from the file's checksum and neither is zero, so a mismatch is reported; the message
  // names foo.tfm although cmr10.tfm was read.
  font.checksum = 2;
  readtfmwidths(&font);
  EXPECT_EQ(errtext(),
            "zarvo: Can't open font metric file foo.tfm (along " + dir + ": No such file or directory)\n"
            "zarvo: I will use cmr10.tfm instead, so expect bad output.\n"
            "zarvo: Checksum mismatch in foo.tfm\n");
  EXPECT_EQ(font.chars[66].dviwidth, 163840);
}

TEST_F(tfmtest, areaissearchedaloneforthefileanditsfallback) {
  std::string area = maketempdir();
  write("foo.tfm", threechars());   // on tfmpath, which the area hides
  tfmdesc s;
  s.bc = s.ec = 65;
  // Half the size, 327680 units, and only for code 65. Had foo.tfm been found on tfmpath, 65 would
  // be 655360 and 66 would not stay 0.
  s.widths = {1 << 19};
  ASSERT_TRUE(writetfm(area + "/cmr10.tfm", s));
  std::string a = area + "/";
  font.area = a.c_str();
  readtfmwidths(&font);
  EXPECT_EQ(font.chars[65].dviwidth, 327680);
  EXPECT_EQ(font.chars[66].dviwidth, 0);
  EXPECT_NE(errtext().find("Can't open font metric file " + a + "foo.tfm (along " + a + ": No such file or directory)\n"),
            std::string::npos);
}

// The directory is left empty, so both foo.tfm and its fallback are missing.
TEST_F(tfmtest, nocmr10isfatal) {
  EXPECT_EQ(exitstatus([&] { readtfmwidths(&font); }), 1);
  EXPECT_NE(errtext().find("zarvo: ! I can't find cmr10.tfm; please reinstall me with proper paths\n"),
            std::string::npos);
}

// Malformed files: each must be rejected, naming the file, before the
// loader reads or writes outside its 256-entry tables.
TEST_F(tfmtest, malformedfilesarerejected) {
  // Stores a big-endian halfword, as TFM files do, in a copy, so good stays intact for the next
  // case.
  auto patch2 = [](std::vector<uint8_t> b, size_t at, int v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
    return b;
  };
  std::vector<uint8_t> good = maketfm(threechars());
  // Twelve halfwords of lengths (24 bytes) and a two-word header come before the first char_info.
  // Among the lengths, lh is at byte 2, bc at 4, ec at 6 and nw at 8.
  size_t charinfo = 24 + 8;
  // The limits are tested just past their edge where possible: ec is 68, so bc may reach 69 and 70
  // fails; 0x0400 sets width index 4, one past the last valid one.
  struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* text;
  } cases[] = {
      {"empty", {}, "unexpected end of file"},
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 26),
       "unexpected end of file"},
      {"cut in the widths", std::vector<uint8_t>(good.begin(), good.end() - 16),
       "unexpected end of file"},
      {"ec above 255", patch2(good, 6, 300), "character codes out of range"},
      {"bc above ec + 1", patch2(good, 4, 70), "character codes out of range"},
      {"nw above 256", patch2(good, 8, 257), "too many widths"},
      {"width index equal to nw", patch2(good, charinfo, 0x0400), "width index out of range"},
      {"header without design size", patch2(good, 2, 1), "header too short"},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(writebytes(dir + "/foo.tfm", c.bytes));
    EXPECT_EQ(exitstatus([&] { readtfmwidths(&font); }), 1) << c.what;
    EXPECT_EQ(newtext(), std::string("zarvo: ! Bad TFM file foo.tfm: ") + c.text + "\n")
        << c.what;
    // The fatal path must also leave no open file in the shared reader.
    EXPECT_EQ(fonts.tfm.file, nullptr) << c.what;
  }
}

TEST_F(tfmtest, emptyfontisvalid) {
  write("foo.tfm", tfmdesc{});
  font.chars[0].dviwidth = 5;
  // Zero is the count of characters here, not a failure: loadstate still becomes 1, and the 5
  // shows that no entry was written.
  EXPECT_EQ(readtfmwidths(&font), 0);
  EXPECT_EQ(font.chars[0].dviwidth, 5);
  EXPECT_EQ(font.loadstate, 1);
}

}  // namespace
