// The resident-font prologue: font instances made by "rf" from Ghostscript's
// own Times-Roman, driven by the tokens the converter writes, rendered and
// measured on the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gsrender.h"
#include "testutil.h"

namespace {

const std::string headers = ZARVO_SOURCE_DIR "/headers/";


// A document at res x vres with the font definitions in its prologue and
// each body on a page of its own.  An encoding vector "testenc" (the
// standard one with code 65 made an I) is defined in userdict, as a
// downloaded .enc file would define it.
std::string document(const std::string& fonts, const std::vector<std::string>& bodies,
                     int res = 300, int vres = 300) {
  std::string r = std::to_string(res), v = std::to_string(vres);
  std::string doc = "%!PS-Adobe-2.0\n/testenc StandardEncoding 256 array copy def testenc 65 /I put\n"
                    "TeXDict begin 40258437 52099154 1000 " + r + " " + v +
                    " (t.dvi) @start\n" + fonts + "end\nTeXDict begin\n";
  int n = 1;
  for (const std::string& b : bodies) doc += std::to_string(n++) + " 0 bop\n" + b + "\neop\n";
  return doc + "end\n";
}

std::vector<gspage> render(const std::string& doc, int dpi = 300) {
  std::string dir = maketempdir();
  writefile(dir + "/doc.ps", doc);
  gsresult r = gsrender({headers + "tex.pro", headers + "texps.pro", dir + "/doc.ps"}, dpi);
  EXPECT_FALSE(r.errors) << r.log;
  return r.pages;
}

// The first columns of the separate pieces of ink between rows y0 and y1.
std::vector<int> inkstarts(const gspage& p, int y0, int y1) {
  std::vector<int> starts;
  bool before = false;
  for (int x = 0; x < p.width; x++) {
    bool ink = countink(p, x, y0, x, y1) > 0;
    if (ink && !before) starts.push_back(x);
    before = ink;
  }
  return starts;
}

int width(const inkbox& b) { return b.x1 - b.x0 + 1; }
int height(const inkbox& b) { return b.y1 - b.y0 + 1; }

// Codes 84 (T, 60 pixels), 73 (I, 50) and 72 (H, 80), the runs between them
// written as the converter does, from code 255 down.
const char* threewidths = "171[60 10[50 80 72[";

TEST(texps, EachCharacterAdvancesByItsPixelWidth) {
  REQUIRE_GS();
  std::string fonts = std::string("/Fa ") + threewidths + "{}3 100.000000 /Times-Roman rf\n";
  // A string, then another one from where the first left the current point.
  auto pages = render(document(fonts, {"Fa 100 300 a (ITHI)p (I)p"}));
  ASSERT_EQ(pages.size(), 1u);
  std::vector<int> at = inkstarts(pages[0], 520, 600);
  ASSERT_EQ(at.size(), 5u);
  // The font's own I is a third of the size wide; the instance's is 50.
  EXPECT_EQ(at[3] - at[0], 50 + 60 + 80);
  EXPECT_EQ(at[4] - at[0], 50 + 60 + 80 + 50);
  EXPECT_GT(at[1] - at[0], 40);
}

// The size counts TeX points of 1/72.27 inch: at 100 the glyphs are those of
// the font scaled to 100 x 72 / 72.27 pixels.
TEST(texps, SizeIsInPixelsOfTeXPoints) {
  REQUIRE_GS();
  std::string fonts = "/Fa 182[50 73[{}1 100.000000 /Times-Roman rf\n";
  std::string plain =
      "/Times-Roman findfont [100 72 mul 72.27 div 0 0 2 index neg 0 0] makefont setfont "
      "100 300 moveto (I) show";
  auto pages = render(document(fonts, {"Fa 100 300 a (I)p", plain}));
  ASSERT_EQ(pages.size(), 2u);
  inkbox ours = findink(pages[0]), theirs = findink(pages[1]);
  ASSERT_TRUE(ours.found && theirs.found);
  EXPECT_EQ(ours.x0, theirs.x0);
  EXPECT_EQ(ours.x1, theirs.x1);
  EXPECT_EQ(ours.y0, theirs.y0);
  EXPECT_EQ(ours.y1, theirs.y1);
  EXPECT_NEAR(height(ours), 66, 2);
}

TEST(texps, SetupCodeReEncodesSlantsAndExtends) {
  REQUIRE_GS();
  // Code 65 at 70 pixels in every instance; Fa is the font as it is.
  auto def = [](const char* id, const char* setup) {
    return std::string("/") + id + " 190[70 65[{" + setup + "}1 100.000000 /Times-Roman rf\n";
  };
  std::string fonts = def("Fa", "") + def("Fb", "testenc ReEncodeFont") +
                      def("Fc", ".5 SlantFont testenc ReEncodeFont") +
                      def("Fd", " 2 ExtendFont testenc ReEncodeFont ") + def("Fe", "") +
                      "/Ff 182[50 73[{}1 100.000000 /Times-Roman rf\n";
  auto pages = render(document(
      fonts, {"Ff 100 300 a (I)p", "Fb 100 300 a (AA)p", "Fc 100 300 a (A)p", "Fd 100 300 a (AA)p",
              "Fa 100 300 a (A)p", "Fe 100 300 a (A)p"}));
  ASSERT_EQ(pages.size(), 6u);
  inkbox i = findink(pages[0]);
  ASSERT_TRUE(i.found);
  // Code 65 shows the I of the encoding vector, at the width of the list.
  inkbox b = findink(pages[1], 0, 0, 440, -1);
  EXPECT_EQ(b.x0, i.x0);
  EXPECT_EQ(b.x1, i.x1);
  EXPECT_EQ(b.y0, i.y0);
  EXPECT_EQ(b.y1, i.y1);
  std::vector<int> two = inkstarts(pages[1], i.y0, i.y1);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1] - two[0], 70);
  // Slanted by a half: the foot stays, the head moves right by half the height.
  inkbox c = findink(pages[2]);
  EXPECT_NEAR(c.x0, i.x0, 1);
  EXPECT_NEAR(width(c), width(i) + height(i) / 2, 2);
  EXPECT_EQ(height(c), height(i));
  // Twice as wide, its advance still 70.
  std::vector<int> wide = inkstarts(pages[3], i.y0, i.y1);
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(wide[1] - wide[0], 70);
  inkbox d = findink(pages[3], 0, 0, wide[1] - 1, -1);
  EXPECT_NEAR(width(d), 2 * width(i), 2);
  EXPECT_EQ(height(d), height(i));
  // The printer's font itself is not changed by the instances made from it:
  // a plain instance made after the others still shows an A.
  inkbox a = findink(pages[4]), e = findink(pages[5]);
  EXPECT_GT(width(a), width(i) + 20);
  EXPECT_EQ(a.x0, e.x0);
  EXPECT_EQ(a.x1, e.x1);
  EXPECT_EQ(a.y0, e.y0);
}

// Setup code that fails (its encoding vector was never defined) leaves the
// font as the printer has it, and the page prints.
TEST(texps, FailingSetupCodeLeavesTheFontAsItIs) {
  REQUIRE_GS();
  std::string fonts = "/Fa 190[70 65[{}1 100.000000 /Times-Roman rf\n"
                      "/Fb 190[70 65[{nosuchenc ReEncodeFont}1 100.000000 /Times-Roman rf\n"
                      "/Fc 190[70 65[{1 2 3 (x) 2 ExtendFont nosuchproc}1 100.000000 "
                      "/Times-Roman rf\n";
  auto pages = render(document(
      fonts, {"Fa 100 300 a (A)p", "Fb 100 300 a (A)p", "Fc 100 300 a (A)p count 0 eq {(A)p} if"}));
  ASSERT_EQ(pages.size(), 3u);
  inkbox a = findink(pages[0]);
  ASSERT_TRUE(a.found);
  for (int i = 1; i < 3; ++i) {
    inkbox b = findink(pages[i], 0, 0, 469, -1);
    EXPECT_EQ(b.x0, a.x0);
    EXPECT_EQ(b.x1, a.x1);
    EXPECT_EQ(b.y0, a.y0);
  }
  // nothing was left on the stack: the second A shows
  EXPECT_TRUE(findink(pages[2], 470, 0, -1, -1).found);
}

// With a vertical resolution twice the horizontal one, a glyph keeps its
// shape on the sheet: rendered at 600 dpi it is the glyph of a 300 x 300
// document shown on the same device.
TEST(texps, GlyphKeepsItsShapeWhenTheVerticalResolutionDiffers) {
  REQUIRE_GS();
  std::string fonts = "/Fa 182[50 73[{}1 100.000000 /Times-Roman rf\n";
  auto square = render(document(fonts, {"Fa 100 300 a (I)p"}), 600);
  auto tall = render(document(fonts, {"Fa 100 600 a (I)p"}, 300, 600), 600);
  ASSERT_EQ(square.size(), 1u);
  ASSERT_EQ(tall.size(), 1u);
  inkbox s = findink(square[0]), t = findink(tall[0]);
  EXPECT_NEAR(t.x0, s.x0, 1);
  EXPECT_NEAR(t.y1, s.y1, 1);
  EXPECT_NEAR(width(t), width(s), 1);
  EXPECT_NEAR(height(t), height(s), 1);
}

}  // namespace
