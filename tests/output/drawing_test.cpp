// The drawing procedures of special.pro (np a li rl rc st fil arc ellipse),
// called as the tpic and em: specials write them: pixels, y downward,
// angles in degrees.  Rendered by Ghostscript and checked pixel by pixel;
// the TeX origin is the device's (res, res) pixel.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "prologuedoc.h"

namespace {

using namespace prologuedoc;

gsresult draw(const std::string& body, int hres = 300, int vres = 300, int devx = 300,
              int devy = 300) {
  docparts d;
  d.hres = hres;
  d.vres = vres;
  d.fonts = testfont;
  std::vector<std::string> extra;
  if (devx != devy) extra.push_back("-r" + std::to_string(devx) + "x" + std::to_string(devy));
  return renderdoc({"special.pro"}, docstart(d) + page(body) + docend, devx, false, extra);
}

// The rows (or columns) a line covers where it crosses one column (or row).
int across(const gspage& p, bool horizontal, int at, int from, int to) {
  int n = 0;
  for (int i = from; i <= to; ++i) n += horizontal ? p.ink(at, i) : p.ink(i, at);
  return n;
}

struct widthcase {
  int docres, devres;
};

void PrintTo(const widthcase& c, std::ostream* os) { *os << c.docres << " on " << c.devres; }

class linewidth : public ::testing::TestWithParam<widthcase> {};

// A line n pixels wide prints n pixels wide, odd or even, along a row and
// along a column, at the document's resolution or on a finer device.
TEST_P(linewidth, LinePrintsAsWideAsItsWidth) {
  REQUIRE_GS();
  const widthcase c = GetParam();
  int k = c.devres / c.docres, o = c.devres;
  std::string body;
  for (int w = 1; w <= 5; ++w) {
    std::string y = std::to_string(w * 40), x = std::to_string(400 + w * 40);
    body += std::to_string(w) + " setlinewidth np 0 " + y + " a 100 " + y + " li st np " + x +
            " 0 a " + x + " 30 li st\n";
  }
  gsresult r = draw(body, c.docres, c.docres, c.devres, c.devres);
  ASSERT_EQ(r.pages.size(), 1u);
  const gspage& p = r.pages[0];
  for (int w = 1; w <= 5; ++w) {
    SCOPED_TRACE("width " + std::to_string(w));
    int y = o + w * 40 * k, x = o + (400 + w * 40) * k;
    EXPECT_EQ(across(p, true, o + 50 * k, y - 10 * k, y + 10 * k), w * k);
    EXPECT_EQ(across(p, false, o + 15 * k, x - 10 * k, x + 10 * k), w * k);
    // centred on the line's position: the covered pixels start at most
    // half the width before it
    EXPECT_TRUE(p.ink(o + 50 * k, y - w * k / 2));
    EXPECT_FALSE(p.ink(o + 50 * k, y - w * k / 2 - 1));
  }
}

INSTANTIATE_TEST_SUITE_P(devices, linewidth,
                         ::testing::Values(widthcase{300, 300}, widthcase{300, 600}));

// A closed path is stroked with joined corners all round (the start corner
// too), an open one with round ends; fil fills the path in the current gray, and the converter's "0
// setgray" then strokes the outline in black.
TEST(drawing, ClosedSquaresAndFilledShapes) {
  REQUIRE_GS();
  gsresult r = draw(
      "4 setlinewidth np 100 100 a 200 100 li 200 200 li 100 200 li closepath st\n"
      "0.750 setgray np 400 100 a 500 100 li 450 200 li closepath fil 0 setgray\n"
      "np 700 100 a 800 100 li 800 200 li 700 200 li closepath fil\n"
      "np 100 400 a 200 400 li st\n");
  ASSERT_EQ(r.pages.size(), 1u);
  const gspage& p = r.pages[0];
  // the square's outline: 100 to 200 with two pixels either side
  inkbox b = findink(p, 350, 350, 550, 550);
  ASSERT_TRUE(b.found);
  EXPECT_EQ(b.x0, 398);
  EXPECT_EQ(b.y0, 398);
  EXPECT_EQ(b.x1, 501);
  EXPECT_EQ(b.y1, 501);
  for (int x : {398, 501})
    for (int y : {398, 501}) EXPECT_TRUE(p.ink(x, y)) << "corner " << x << "," << y;
  EXPECT_EQ(countink(p, 402, 402, 497, 497), 0);
  // the triangle filled in gray: 0.75 of white
  EXPECT_NEAR(p.color(750, 420).r, 191, 2);
  EXPECT_EQ(p.color(690, 401).r, 255);
  EXPECT_EQ(p.color(810, 401).r, 255);
  // an open line has round ends, half its width beyond its end points
  b = findink(p, 350, 650, 550, 750);
  ASSERT_TRUE(b.found);
  EXPECT_EQ(b.x0, 398);
  EXPECT_EQ(b.x1, 501);
  // the black square, exactly its area
  EXPECT_EQ(countink(p, 950, 350, 1150, 550), 100 * 100);
  EXPECT_EQ(findink(p, 950, 350, 1150, 550).x0, 1000);
}

// Arcs and ellipses: centre, radii in pixels, angles in degrees growing
// clockwise on the page (y runs downward), drawn with the stroke width
// around the curve.
TEST(drawing, ArcsAndEllipsesLandWhereTheirArgumentsPutThem) {
  REQUIRE_GS();
  struct arccase {
    const char* call;
    int x0, y0, x1, y1;  // the ink, TeX pixels
  } cases[] = {
      // a quarter from the right (550,500) down to the bottom (500,550)
      {"500 500 50 0 90 arc", 499, 499, 550, 550},
      // the other quarter, from the top round to the right
      {"500 800 50 -90 0 arc", 499, 749, 550, 800},
      {"800 500 40 0 360 arc", 759, 459, 840, 540},
      {"1200 500 80 40 0 360 ellipse", 1119, 459, 1280, 540},
      // half an ellipse, the lower half
      {"1200 800 80 40 0 180 ellipse", 1119, 799, 1280, 840},
  };
  std::string body = "2 setlinewidth\n";
  for (const auto& c : cases) body += std::string("np ") + c.call + " st\n";
  gsresult r = draw(body);
  ASSERT_EQ(r.pages.size(), 1u);
  const gspage& p = r.pages[0];
  long total = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    inkbox b = findink(p, 300 + c.x0 - 20, 300 + c.y0 - 20, 300 + c.x1 + 20, 300 + c.y1 + 20);
    ASSERT_TRUE(b.found);
    EXPECT_NEAR(b.x0, 300 + c.x0, 1);
    EXPECT_NEAR(b.y0, 300 + c.y0, 1);
    EXPECT_NEAR(b.x1, 300 + c.x1, 1);
    EXPECT_NEAR(b.y1, 300 + c.y1, 1);
    total += countink(p, 300 + c.x0 - 20, 300 + c.y0 - 20, 300 + c.x1 + 20, 300 + c.y1 + 20);
  }
  EXPECT_EQ(countink(p), total);
}

// With a vertical resolution twice the horizontal one, a radius counts in
// horizontal pixels: the circle stays round on the sheet, whether written
// with arc or (filled) with ellipse.
TEST(drawing, CirclesStayRoundWithUnequalResolutions) {
  REQUIRE_GS();
  gsresult r = draw(
      "2 setlinewidth np 200 400 50 0 360 arc st\n"
      "np 500 400 50 50 0 360 ellipse fil\n",
      300, 600, 300, 600);
  ASSERT_EQ(r.pages.size(), 1u);
  const gspage& p = r.pages[0];
  // device pixels: 300 across and 600 down per inch, origin at (300, 600)
  inkbox b = findink(p, 0, 0, 650, -1);
  ASSERT_TRUE(b.found);
  EXPECT_NEAR(b.x0, 300 + 149, 1);
  EXPECT_NEAR(b.x1, 300 + 250, 1);
  EXPECT_NEAR(b.y0, 600 + 300 - 1, 1);
  EXPECT_NEAR(b.y1, 600 + 500, 1);
  b = findink(p, 700, 0, -1, -1);
  ASSERT_TRUE(b.found);
  EXPECT_NEAR(b.x0, 300 + 450, 1);
  EXPECT_NEAR(b.x1, 300 + 549, 1);
  EXPECT_NEAR(b.y0, 600 + 300, 1);
  EXPECT_NEAR(b.y1, 600 + 499, 1);
}

// Relative lines and curves as splines write them, and the one-pixel
// stroke that draws a dot.
TEST(drawing, RelativeSegmentsAndDots) {
  REQUIRE_GS();
  gsresult r = draw(
      "2 setlinewidth np 100 100 a 100 0 rl 0 0 0 100 100 100 rc 300 300 li st\n"
      "np 600 100 a 601 101 li st\n");
  ASSERT_EQ(r.pages.size(), 1u);
  const gspage& p = r.pages[0];
  inkbox b = findink(p, 0, 0, 800, -1);
  ASSERT_TRUE(b.found);
  EXPECT_NEAR(b.x0, 300 + 99, 1);
  EXPECT_NEAR(b.y0, 300 + 99, 1);
  EXPECT_NEAR(b.x1, 300 + 300, 1);
  EXPECT_NEAR(b.y1, 300 + 300, 1);
  // the curve ends at (300, 200) going right, then the line runs down
  EXPECT_TRUE(p.ink(300 + 299, 300 + 250));
  EXPECT_FALSE(p.ink(300 + 250, 300 + 250));
  // the dot: a few pixels round (600, 100)
  b = findink(p, 850, 350, 950, 450);
  ASSERT_TRUE(b.found);
  EXPECT_LE(b.x1 - b.x0, 4);
  EXPECT_LE(b.y1 - b.y0, 4);
  EXPECT_NEAR(b.x0, 300 + 599, 1);
  EXPECT_NEAR(b.y0, 300 + 99, 1);
}

// The converter writes no move after a drawing: the current point must be
// where it was before "np", after a stroke, a fill, several strokes of one
// path (dashed segments), and an em: line with its own width.
TEST(drawing, CurrentPointSurvivesTheDrawing) {
  REQUIRE_GS();
  gsresult r = draw(
      "Fa 100 100 a (A)p 2 setlinewidth np 500 500 a 600 600 li st (A)p "
      "np 500 700 a 600 700 li 600 800 li closepath fil 0 setgray (A)p "
      "np 500 900 a 550 900 li st 560 900 a 600 900 li st (A)p "
      "np currentlinewidth 8.0 setlinewidth 500 1000 a 600 1000 li st setlinewidth (A)p "
      "np 500 1100 a 600 1100 li st");
  ASSERT_EQ(r.pages.size(), 1u);
  const gspage& p = r.pages[0];
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(countink(p, 400 + 10 * i, 398, 401 + 10 * i, 399), 4) << "glyph " << i;
  EXPECT_EQ(countink(p, 300, 380, 600, 420), 5 * 4);
  // the em: line was 8 pixels wide, and the width after it 2 again
  EXPECT_EQ(across(p, true, 850, 1280, 1320), 8);
  EXPECT_EQ(across(p, true, 850, 1380, 1420), 2);
}

}  // namespace
