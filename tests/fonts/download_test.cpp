// Font download: glyph strings in both encodings, font definitions for
// "df", "dfs" and "rf", and the font identifiers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "dvi/dvi.h"
#include "fonts/fontmap.h"
#include "fonts/fonts.h"
#include "output/output.h"
#include "testutil.h"

namespace {

enum class form { shortform, extshort, longform };

// A stored glyph packet: flag byte (dyn_f 14, a plain bitmap), the four
// parameters in the form's width, then the raster.
std::vector<uint8_t> glyphpacket(form f, int w, int h, int hoff, int voff,
                                 const std::vector<uint8_t>& raster) {
  int width = f == form::shortform ? 1 : f == form::extshort ? 2 : 4;
  std::vector<uint8_t> p;
  p.push_back(f == form::shortform ? 0xE0 : f == form::extshort ? 0xE4 : 0xE7);
  for (int v : {w, h, hoff, voff})
    for (int i = width - 1; i >= 0; i--) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
  p.insert(p.end(), raster.begin(), raster.end());
  return p;
}

class downloadtest : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    captureoutput();
  }
  // Keeps the packet alive for the test and binds it to ch.
  void setglyph(charrec& ch, std::vector<uint8_t> packet, int escapement, bool longform = false) {
    packets_.push_back(std::move(packet));
    ch.packet = packets_.back().data();
    ch.packetlen = static_cast<int32_t>(packets_.back().size());
    ch.escapement = static_cast<int16_t>(escapement);
    ch.flags = longform ? chlongform : 0;
  }
  static void need(sectionfont& entry, int code) {
    entry.chars[code / 16] |= static_cast<uint16_t>(0x8000u >> (code % 16));
  }

  std::vector<std::vector<uint8_t>> packets_;
};

// A line end separates tokens like a space.
std::string oneline(std::string s) {
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

std::string withoutnewlines(std::string s) {
  std::string r;
  for (char c : s)
    if (c != '\n') r += c;
  return r;
}

TEST(fontlabel, namesFollowTheAlphabetAndThenTheNextLetter) {
  struct {
    int n;
    const char* label;
  } cases[] = {{1, "Fa"}, {26, "Fz"}, {27, "FA"}, {62, "F9"}, {63, "Ga"}, {124, "G9"}, {125, "Ha"}};
  for (auto& c : cases) {
    char buf[3] = {'x', 'x', 'x'};
    fontlabel(c.n, buf);
    EXPECT_STREQ(buf, c.label) << "font " << c.n;
  }
}

TEST_F(downloadtest, compactGlyphSkipsTheFillByteOfEachRowAndCarriesItsParameters) {
  // 8 pixels wide, 3 high: each unpacked row is 2 bytes, one of them fill.
  // The same glyph in every packet form gives the same string.
  for (form f : {form::shortform, form::extshort, form::longform}) {
    resetoutput();
    fonts.prevglyphcode = -5;
    size_t before = output().size();
    charrec ch{};
    setglyph(ch, glyphpacket(f, 8, 3, -2, 5, {0xFF, 0x81, 0x3C}), 9);
    sendglyph(&ch, 65);
    EXPECT_EQ(output().substr(before), "<FF813C08037E8509>65 D") << "form " << int(f);
  }
}

TEST_F(downloadtest, evenRowsGoInOnePieceWithTheParameters) {
  charrec ch{};
  setglyph(ch, glyphpacket(form::shortform, 16, 2, 0, 0, {0x80, 0x01, 0xFF, 0xFE}), 44);
  sendglyph(&ch, 0);
  EXPECT_EQ(output(), "<8001FFFE100280802C>0 D");
}

TEST_F(downloadtest, escapementBeyondOneByteGoesInTheLongForm) {
  // A repaired escapement of a short-form glyph can pass 255; its low byte
  // (300 mod 256 = 44) would move the next character 256 pixels short.
  charrec ch{};
  setglyph(ch, glyphpacket(form::shortform, 16, 2, 0, 0, {0x80, 0x01, 0xFF, 0xFE}), 300);
  sendglyph(&ch, 0);
  EXPECT_EQ(output(), "[<8001FFFE>16 2 128 128 300 0 D");
}

TEST_F(downloadtest, longFormGlyphWritesItsParametersAsNumbers) {
  charrec ch{};
  setglyph(ch, glyphpacket(form::extshort, 8, 3, -2, 300, {0xFF, 0x81, 0x3C}), 9, true);
  sendglyph(&ch, 7);
  EXPECT_EQ(output(), "[<FF813C>8 3 126 428 9 7 D");
}

TEST_F(downloadtest, emptyGlyphBecomesOneWhitePixel) {
  for (bool longform : {false, true}) {
    resetoutput();
    fonts.prevglyphcode = -5;
    size_t before = output().size();
    charrec ch{};
    setglyph(ch, glyphpacket(form::shortform, 0, 4, 1, -1, {}), 5, longform);
    sendglyph(&ch, 3);
    EXPECT_EQ(output().substr(before), longform ? "[<00>1 1 129 127 5 3 D" : "<000101817F05>3 D");
  }
}

TEST_F(downloadtest, compressedGlyphSendsItsCodeAndEmptyOneIsACopiedWhiteRow) {
  drv.compressfonts = true;
  // Re-encoded packet: parameters, a 4-byte length (only its low 16 bits
  // count), the code, room for five bytes.
  std::vector<uint8_t> p = glyphpacket(form::shortform, 8, 3, 0, 0, {1, 0, 0, 3, 0xAB, 0xCD, 0xEF});
  p.insert(p.end(), 5, 0);
  charrec a{}, b{};
  setglyph(a, p, 9);
  std::vector<uint8_t> q = glyphpacket(form::shortform, 8, 3, 0, 0, {0, 0, 0, 0});
  q.insert(q.end(), 5, 0);
  setglyph(b, q, 9);
  sendglyph(&a, 10);
  sendglyph(&b, 11);
  EXPECT_EQ(output(), "<ABCDEF0803808009>10 D<FC000101808009>I");
}

TEST_F(downloadtest, bitmapFontDefinitionNamesGapsAndMarksTheCharactersSent) {
  fontrec* f = static_cast<fontrec*>(std::calloc(1, sizeof(fontrec)));
  f->wantdpi = f->gotdpi = 300;
  for (int c : {65, 66, 67, 68}) setglyph(f->chars[c], glyphpacket(form::shortform, 8, 1, 0, 0, {0x55}), 8);
  f->chars[67].flags |= chdrawable;   // sent in an earlier section, not in this one
  sectionfont entry{};
  entry.font = f;
  for (int c : {65, 66, 68}) need(entry, c);
  sendfont(&entry, 2, 1.0);
  EXPECT_EQ(oneline(output()), "/Fb 3 69 df<550801808008>65 D<550801808008>I<550801808008>68 D E");
  EXPECT_EQ(f->psnum, 2);
  for (int c : {65, 66, 68}) EXPECT_TRUE(f->chars[c].flags & chdrawable) << c;
  EXPECT_FALSE(f->chars[67].flags & chdrawable);
  std::free(f);
}

TEST_F(downloadtest, emptyBitmapFontWritesNothing) {
  fontrec* f = static_cast<fontrec*>(std::calloc(1, sizeof(fontrec)));
  f->wantdpi = f->gotdpi = 300;
  sectionfont entry{};
  entry.font = f;
  sendfont(&entry, 1, 1.0);
  EXPECT_EQ(output(), "");
  std::free(f);
}

TEST_F(downloadtest, substitutedSizeUsesDfsAndRescalesWidthsOnce) {
  fontrec* f = static_cast<fontrec*>(std::calloc(1, sizeof(fontrec)));
  f->wantdpi = 300;
  f->gotdpi = 360;
  // Truncation toward zero: 37 at 360 dpi is 31 at 300, -37 is -30.
  setglyph(f->chars[65], glyphpacket(form::shortform, 8, 1, 0, 0, {0x80}), 37, true);
  setglyph(f->chars[66], glyphpacket(form::shortform, 8, 1, 0, 0, {0x80}), -37, true);
  sectionfont entry{};
  entry.font = f;
  need(entry, 65);
  need(entry, 66);
  sendfont(&entry, 1, 1.0);
  EXPECT_EQ(oneline(output()), "/Fa 2 67 300 360 dfs[<80>8 1 128 128 31 65 D[<80>8 1 128 128 -30 I E");
  EXPECT_EQ(f->widthsrescaled, 1);
  sendfont(&entry, 1, 1.0);   // a later section: widths already converted
  EXPECT_EQ(f->chars[65].escapement, 31);
  EXPECT_EQ(f->chars[66].escapement, -30);
  std::free(f);
}

TEST_F(downloadtest, residentFontWritesWidthsWithSkippedRunsFromTheTop) {
  fontrec* f = static_cast<fontrec*>(std::calloc(1, sizeof(fontrec)));
  psfontrec ps{nullptr, "ptmr", "Times-Roman", nullptr, nullptr};
  f->resident = &ps;
  f->atsize = 655360;
  drv.mag = 1000;
  f->chars[65].escapement = 20;
  f->chars[66].flags = chdrawable;
  sectionfont entry{};
  entry.font = f;
  need(entry, 65);
  sendfont(&entry, 1, 1.0);
  EXPECT_EQ(output(), "/Fa 190[20 65[{}1 41.666668 /Times-Roman rf");
  EXPECT_TRUE(f->chars[65].flags & chdrawable);
  EXPECT_FALSE(f->chars[66].flags & chdrawable);

  // Setup code goes between the braces; every code sent means no run at all.
  resetoutput();
  size_t before = output().size();
  ps.setupcode = ".167 SlantFont";
  f->atsize = 720896;
  drv.mag = 1200;
  sectionfont all{};
  all.font = f;
  for (int c = 0; c < 256; c++) need(all, c);
  sendfont(&all, 3, 1.0);
  std::string text = oneline(output().substr(before));
  EXPECT_EQ(text.find('['), std::string::npos);
  EXPECT_NE(text.find("{.167 SlantFont}256 55.000000 /Times-Roman rf"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("/Fc ", 0), 0u);
  std::free(f);
}

TEST_F(downloadtest, hugeGlyphIsSplitIntoStringsOf65520Bytes) {
  // 8 pixels by 65521 rows: one byte per row, one row too many for a string.
  const int h = 65521;
  std::vector<uint8_t> raster(h);
  for (int i = 0; i < h; i++) raster[i] = static_cast<uint8_t>(i);
  charrec small{}, ch{};
  setglyph(small, glyphpacket(form::shortform, 8, 1, 0, 0, {0x80}), 8);
  sendglyph(&small, 0);
  EXPECT_EQ(fonts.glyphbufsize, 8192);
  resetoutput();
  size_t before = output().size();
  setglyph(ch, glyphpacket(form::extshort, 8, h, 0, 0, raster), 8, true);
  sendglyph(&ch, 1);
  // The buffer grows by a quarter more than the 2 * 65521 bytes asked, once.
  EXPECT_EQ(fonts.glyphbufsize, 131042 + 131042 / 4);
  std::string text = withoutnewlines(output().substr(before));
  size_t split = text.find("><");
  ASSERT_NE(split, std::string::npos);
  EXPECT_EQ(text.substr(0, 2), "[<");
  EXPECT_EQ(split - 2, 2u * 65520);
  EXPECT_EQ(text.substr(split, 6), "><F0>8");   // row 65520 is 65520 mod 256 = 0xF0
  EXPECT_EQ(text.substr(split + 5), "8 65521 128 128 8 I");
  EXPECT_EQ(text.substr(2 + 2 * 65518, 4), "EEEF");
  std::string out = output().substr(before);
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    EXPECT_LE(end - start, 78u);
    start = end + 1;
  }
}

}  // namespace

namespace {

// The fixed part of a stored glyph as every user of it sees it: the fields
// in the form's width (signed offsets, and signed sizes in the long form),
// and where the raster begins.  A packet too short for its fields is refused.
TEST(glyphheader, FieldsDecodeInEachFormsWidth) {
  struct {
    form f;
    int w, h, hoff, voff;
    int fieldsize;
  } cases[] = {{form::shortform, 200, 3, -2, 127, 1},
               {form::extshort, 40000, 2, -300, 5, 2},
               {form::longform, 70000, -1, -70000, 3, 4}};
  for (auto& c : cases) {
    std::vector<uint8_t> p = glyphpacket(c.f, c.w, c.h, c.hoff, c.voff, {0xAA});
    charrec ch{};
    ch.packet = p.data();
    ch.packetlen = static_cast<int32_t>(p.size());
    glyphheader g;
    ASSERT_TRUE(readglyphheader(&ch, &g)) << c.fieldsize;
    EXPECT_EQ(g.fieldsize, c.fieldsize);
    EXPECT_EQ(g.w, c.w);
    EXPECT_EQ(g.h, c.h);
    EXPECT_EQ(g.hoff, c.hoff);
    EXPECT_EQ(g.voff, c.voff);
    EXPECT_EQ(g.rasterat, 1 + 4 * c.fieldsize);
    EXPECT_EQ(p[g.rasterat], 0xAA);
    ch.packetlen = g.rasterat - 1;
    EXPECT_FALSE(readglyphheader(&ch, &g)) << c.fieldsize;
  }
}

}  // namespace
