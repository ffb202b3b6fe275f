// finclude.pro: fstore makes the downloaded bitmap fonts of a figure
// findable by the names and sizes the figure uses, in the figure frame of
// special.pro, in both document layouts.  Rendered by Ghostscript and
// checked pixel by pixel.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "prologuedoc.h"

namespace {

using namespace prologuedoc;

// Fa: the test font (A 2x2 advance 10, B a frame 8x3 advance 12), made for
// size 10; Fb: A a 4x4 square with advance 14, made for size 12.
const char* fonts = "/Fb 1 66 df <F0F0F0F0040480840E>65 D E\n";

const char* fstores =
    "/cmr10 10 /Fa 12 /Fb 2 fstore\n"
    "(fig/cmsy10)cvn 8 /Fa 1 fstore\n"
    // a font whose identifier was never defined is passed over
    "/cmbx10 10 /Fz 12 /Fb 2 fstore\n"
    "/cmti10 10 /Fz 1 fstore\n";

// Figure text in points, y up, from the DVI position: each line 24 points
// (100 pixels) below the last.
const char* figure =
    "/cmr10 findfont 10 scalefont setfont 0 0 moveto (AB) show\n"
    "/cmr10 findfont 12 scalefont setfont 0 -24 moveto (AA) show\n"
    "(fig/cmsy10)cvn findfont 8 scalefont setfont 0 -48 moveto (A) show\n"
    // no size 24: the nearest, 12, scaled to twice its size
    "/cmr10 findfont 24 scalefont setfont 0 -72 moveto (A) show\n"
    "/cmbx10 findfont 10 scalefont setfont 0 -96 moveto (A) show\n";

struct layoutcase {
  const char* name;
  bool sections;  // fstore inside TeXDict after a section's downloads
};

void PrintTo(const layoutcase& c, std::ostream* os) { *os << c.name; }

class figurefonts : public ::testing::TestWithParam<layoutcase> {};

TEST_P(figurefonts, FigureFindsTheDownloadedFontsAtTheirSizes) {
  REQUIRE_GS();
  std::string body = std::string("300 1800 a @beginspecial @setspecial\n") + figure +
                     "\n@endspecial\n"
                     // the same first line in a figure twice as large, at
                     // half the size: the size 10 glyphs again
                     "300 2400 a @beginspecial 200 @hscale 200 @vscale @setspecial\n"
                     "/cmr10 findfont 5 scalefont setfont 0 0 moveto (AB) show\n@endspecial";
  std::string doc;
  std::string allfonts = std::string(testfont) + fonts;
  if (GetParam().sections) {
    doc = "%!PS-Adobe-2.0\nTeXDict begin " + std::to_string(letterw) + " " +
          std::to_string(letterh) + " 1000 300 300 (test.dvi) @start bos\n" + allfonts +
          fstores + page(body) + "eos end\n";
  } else {
    doc = docstart({.fonts = allfonts, .setup = fstores}) + page(body) + docend;
  }
  gsresult r = renderdoc({"finclude.pro", "special.pro"}, doc, 300);
  ASSERT_EQ(r.pages.size(), 1u);
  const gspage& p = r.pages[0];
  struct glyph {
    int x, y, w, h;  // top left pixel and size
  } glyphs[] = {
      {600, 2098, 2, 2},  {609, 2097, 8, 3},   // size 10: A, then B 10 pixels on
      {600, 2196, 4, 4},  {614, 2196, 4, 4},   // size 12: two of Fb's A
      {600, 2298, 2, 2},                       // the name made with cvn
      {600, 2392, 8, 8},                       // Fb's A twice as large
      {600, 2496, 4, 4},                       // cmbx10 has Fb only
      {600, 2698, 2, 2},  {609, 2697, 8, 3},   // the scaled figure
  };
  long total = 0;
  for (const glyph& g : glyphs) {
    SCOPED_TRACE(std::to_string(g.x) + "," + std::to_string(g.y));
    inkbox b = findink(p, g.x - 1, g.y - 1, g.x + g.w, g.y + g.h);
    ASSERT_TRUE(b.found);
    EXPECT_EQ(b.x0, g.x);
    EXPECT_EQ(b.y0, g.y);
    EXPECT_EQ(b.x1, g.x + g.w - 1);
    EXPECT_EQ(b.y1, g.y + g.h - 1);
    total += countink(p, g.x, g.y, g.x + g.w - 1, g.y + g.h - 1);
  }
  EXPECT_EQ(countink(p), total);
}

INSTANTIATE_TEST_SUITE_P(layouts, figurefonts,
                         ::testing::Values(layoutcase{"onesection", false},
                                           layoutcase{"sections", true}),
                         [](const ::testing::TestParamInfo<layoutcase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
