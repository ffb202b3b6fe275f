// color.pro: the colour model procedures and the named colours, as the
// colour specials write them, rendered in colour by Ghostscript (CMYK turned
// into RGB by the plain formula) and checked from the pixels.  The pages are
// made at 72 dpi, so a pixel is a point and the TeX origin is (72, 72).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "prologuedoc.h"

namespace {

using namespace prologuedoc;

gsresult paint(const std::string& pages, const std::vector<std::string>& prologues) {
  docparts d;
  d.hres = d.vres = 72;
  d.fonts = testfont;
  return renderdoc(prologues, docstart(d) + pages + docend, 72, true);
}

void expectcolor(const gspage& p, int x, int y, gscolor want) {
  gscolor got = p.color(x, y);
  // one step of rounding either way in the colour conversion
  EXPECT_LE(std::abs(got.r - want.r), 1) << x << "," << y;
  EXPECT_LE(std::abs(got.g - want.g), 1) << x << "," << y;
  EXPECT_LE(std::abs(got.b - want.b), 1) << x << "," << y;
}

// Each call fills a 20 point rule of its own; its middle has the colour.
TEST(colors, ModelsAndNamesGiveTheirColours) {
  REQUIRE_GS();
  struct colorcase {
    const char* call;
    gscolor want;
  } cases[] = {
      {"1 0 0 TeXcolorrgb", {255, 0, 0}},
      {"0 0.5 1 TeXcolorrgb", {0, 128, 255}},
      {"0 1 1 0 TeXcolorcmyk", {255, 0, 0}},
      {"0.2 0 0.5 0.1 TeXcolorcmyk", {178, 230, 102}},
      {"0.25 TeXcolorgray", {64, 64, 64}},
      {"0.2 1 1 TeXcolorhsb", {204, 255, 0}},
      {"0.6 0.5 1 TeXcolorhsb", {128, 179, 255}},
      {"Red", {255, 0, 0}},
      {"Blue", {0, 0, 255}},
      {"ForestGreen", {0, 224, 0}},    // 0.91 0 0.88 0.12
      {"RoyalBlue", {0, 128, 255}},    // 1 0.50 0 0
      {"Goldenrod", {255, 230, 41}},   // 0 0.10 0.84 0
      {"Bittersweet", {194, 3, 0}},    // 0 0.75 1 0.24
      {"Gray", {128, 128, 128}},       // 0 0 0 0.50
      {"Black", {0, 0, 0}},
      {"White", {255, 255, 255}},
  };
  std::string body;
  int i = 0;
  for (const auto& c : cases) {
    body += std::string(c.call) + " " + std::to_string(30 * i) + " 20 20 20 v\n";
    ++i;
  }
  gsresult r = paint(page(body), {"color.pro"});
  ASSERT_EQ(r.pages.size(), 1u);
  i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    expectcolor(r.pages[0], 72 + 30 * i + 10, 72 + 10, c.want);
    ++i;
  }
}

// A colour set after bop holds through shows, moves and rules and colours
// the bitmap glyphs, also when a glyph comes out of the cache in another
// colour; a figure's colour ends with the figure.  The background fills the
// sheet under everything and, like the colour, ends with the page.
TEST(colors, ColourHoldsForGlyphsAndRulesWithinThePage) {
  REQUIRE_GS();
  std::string pages =
      page("gsave Yellow clippath fill grestore Red Fa 100 100 a (A)p 20 w (A)p 10 x (B)p "
           "200 100 20 20 v "
           "@beginspecial @setspecial 0 1 0 setrgbcolor 0 0 moveto 10 0 rlineto 0 10 rlineto "
           "-10 0 rlineto "
           "fill @endspecial (A)p Blue (A)p") +
      page("Fa 100 100 a (A)p 200 100 20 20 v", 2);
  gsresult r = paint(pages, {"special.pro", "color.pro"});
  ASSERT_EQ(r.pages.size(), 2u);
  const gspage& p = r.pages[0];
  const gscolor red{255, 0, 0}, yellow{255, 255, 0}, blue{0, 0, 255}, green{0, 255, 0};
  expectcolor(p, 1, 1, yellow);
  expectcolor(p, 600, 780, yellow);
  expectcolor(p, 172, 171, red);   // A
  expectcolor(p, 202, 171, red);   // A after a move
  expectcolor(p, 211, 180, red);   // B after a move down
  expectcolor(p, 282, 171, red);   // the rule
  expectcolor(p, 173, 168, yellow);
  expectcolor(p, 228, 176, green);  // the figure's square, at the end of B
  expectcolor(p, 224, 181, red);    // A after the figure, over the square
  expectcolor(p, 234, 181, blue);   // A after Blue, drawn from the cache
  const gspage& q = r.pages[1];
  expectcolor(q, 1, 1, {255, 255, 255});
  expectcolor(q, 172, 171, {0, 0, 0});
  expectcolor(q, 282, 171, {0, 0, 0});
}

}  // namespace
