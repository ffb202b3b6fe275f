// The main prologue and the crop-mark prologue, driven by hand-written
// PostScript that calls their procedures exactly as the converter writes
// them, rendered by Ghostscript and checked pixel by pixel.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "gsrender.h"
#include "testutil.h"

namespace {

const std::string headers = ZARVO_SOURCE_DIR "/headers/";

// Letter size in scaled points, as @start receives it.
const long letterw = 40258437, letterh = 52099154;
const long halfinch = 2368143;

// A: 2x2 black square standing on the baseline, advance 10 (compact form).
// B: 8x3 frame, reference point at column 1 below the last row, advance 12,
//    in the long form with its rows split over two strings.
// C: the same frame in the compact form, defined with I (code 67).
// E: the one white pixel the converter sends for an empty glyph, advance 5.
const char* testfont =
    "/Fa 4 70 df\n"
    "<C0C0020280820A>65 D\n"
    "[<FF81><FF> 8 3 129 131 12 66 D\n"
    "<FF81FF080381830C>I\n"
    "<000101808005>69 D\n"
    "E\n";

std::string docstart(int res, const std::string& fonts, long pw = letterw, long ph = letterh,
                     const std::string& setup = "") {
  return "%!PS-Adobe-2.0\nTeXDict begin " + std::to_string(pw) + " " + std::to_string(ph) +
         " 1000 " + std::to_string(res) + " " + std::to_string(res) + " (test.dvi) @start\n" +
         fonts + "end\nTeXDict begin\n" + setup + "\n";
}
std::string page(const std::string& body, int c0 = 1) {
  return std::to_string(c0) + " 0 bop\n" + body + "\neop\n";
}
const char* docend = "end\n";

struct rendered {
  gsresult gs;
  const gspage& operator[](size_t i) const { return gs.pages.at(i); }
};

// Renders tex.pro (and crop.pro) followed by the document.
rendered render(const std::string& doc, int dpi, int wpt = 612, int hpt = 792,
                bool crop = false, const std::vector<std::string>& extra = {}) {
  std::string dir = maketempdir();
  writefile(dir + "/doc.ps", doc);
  std::vector<std::string> files = {headers + "tex.pro"};
  if (crop) files.push_back(headers + "crop.pro");
  files.push_back(dir + "/doc.ps");
  rendered r{gsrender(files, dpi, wpt, hpt, extra)};
  EXPECT_FALSE(r.gs.errors) << r.gs.log;
  return r;
}


// The pattern (rows of '#' and '.') must be inked exactly at (x, y), with a
// clean one-pixel border around it.
void expectpattern(const gspage& p, int x, int y, const std::vector<std::string>& rows) {
  int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
  for (int yy = -1; yy <= h; ++yy)
    for (int xx = -1; xx <= w; ++xx) {
      bool want = yy >= 0 && yy < h && xx >= 0 && xx < w && rows[yy][xx] == '#';
      EXPECT_EQ(p.ink(x + xx, y + yy), want) << "pixel " << x + xx << "," << y + yy;
    }
}

void expectbox(const inkbox& b, int x0, int y0, int x1, int y1) {
  ASSERT_TRUE(b.found);
  EXPECT_EQ(b.x0, x0);
  EXPECT_EQ(b.y0, y0);
  EXPECT_EQ(b.x1, x1);
  EXPECT_EQ(b.y1, y1);
}

struct rescase {
  int docres;  // the resolution given to @start
  int devres;  // the device's
};

void PrintTo(const rescase& c, std::ostream* os) { *os << c.docres << " on " << c.devres; }

class prologueresolution : public ::testing::TestWithParam<rescase> {};

// A rule one inch square whose top left corner is the TeX origin covers the
// device's second inch both ways, whatever the device resolution; a glyph
// scales with the page.
TEST_P(prologueresolution, RulesAndGlyphsMapThroughTheResolution) {
  REQUIRE_GS();
  const rescase c = GetParam();
  int r = c.docres, k = c.devres / c.docres;
  std::string in = std::to_string(r);
  std::string doc = docstart(r, testfont) +
                    page("0 " + in + " " + in + " " + in + " v " + std::to_string(2 * r) + " " +
                         std::to_string(3 * r) + " V Fa -100 -100 a (A)p") +
                    docend;
  rendered out = render(doc, c.devres);
  ASSERT_EQ(out.gs.pages.size(), 1u);
  int d = c.devres;
  // the first rule, then the same size again two inches right and down
  expectbox(findink(out[0], d - 2, d - 2, 2 * d + 1, 2 * d + 1), d, d, 2 * d - 1, 2 * d - 1);
  expectbox(findink(out[0], 2 * d + 2, 2 * d + 2), 3 * d, 3 * d, 4 * d - 1, 4 * d - 1);
  // A at (-100, -100): rows -102 and -101, columns -100 and -99
  expectbox(findink(out[0], 0, 0, d - 3, d - 3), d - 100 * k, d - 102 * k, d - 98 * k - 1,
            d - 100 * k - 1);
}

INSTANTIATE_TEST_SUITE_P(devices, prologueresolution,
                         ::testing::Values(rescase{300, 300}, rescase{600, 600},
                                           rescase{300, 600}));

TEST(prologue, GlyphsOfBothEncodingsSitOnTheirReferencePoint) {
  REQUIRE_GS();
  std::string doc = docstart(300, testfont) +
                    page("Fa 100 100 a (B)p 200 100 a (C)p 300 100 a (EA)p") + docend;
  rendered out = render(doc, 300);
  ASSERT_EQ(out.gs.pages.size(), 1u);
  std::vector<std::string> frame = {"########", "#......#", "########"};
  // top left pixel at (h - hoff, v - voff), device origin at (300, 300)
  expectpattern(out[0], 300 + 99, 300 + 97, frame);
  expectpattern(out[0], 300 + 199, 300 + 97, frame);
  // the empty glyph paints nothing and still advances by 5
  EXPECT_EQ(countink(out[0], 300 + 295, 300 + 90, 300 + 304, 300 + 110), 0);
  expectpattern(out[0], 300 + 305, 300 + 98, {"##", "##"});
}

// Glyphs made at 600 dpi shown in a 300 dpi document: half the size, the
// advance as given (already in wanted pixels), in both encodings.
TEST(prologue, ScaledFontShrinksGlyphsToTheWantedResolution) {
  REQUIRE_GS();
  const char* fonts =
      "/Fb 2 67 300 600 dfs\n"
      "<F0F0F0F0040480840B>65 D\n"
      "[<F0F0F0F0> 4 4 128 132 7 I\n"
      "E\n";
  std::string doc = docstart(300, fonts) + page("Fb 100 100 a (AB)p (A)p") + docend;
  rendered out = render(doc, 300);
  ASSERT_EQ(out.gs.pages.size(), 1u);
  expectpattern(out[0], 400, 398, {"##", "##"});
  expectpattern(out[0], 411, 398, {"##", "##"});
  expectpattern(out[0], 418, 398, {"##", "##"});
  EXPECT_EQ(countink(out[0]), 12);
}

// Each show-and-move command: after "(A)10 b" the remembered distance is 10
// and the second A stands at 20; the command under test shows it and moves;
// the third A shows where the move ended.
struct movecase {
  const char* body;  // follows "Fa 0 v a (A)10 b"
  int lastx;         // left column of the last glyph, TeX pixels
};

void PrintTo(const movecase& c, std::ostream* os) { *os << c.body; }

class prologuemoves : public ::testing::TestWithParam<movecase> {};

TEST_P(prologuemoves, ShowThenMoveEndsWhereTheCommandSays) {
  REQUIRE_GS();
  const movecase c = GetParam();
  std::string doc = docstart(300, testfont) +
                    page(std::string("Fa 0 100 a (A)10 b ") + c.body) + docend;
  rendered out = render(doc, 300);
  ASSERT_EQ(out.gs.pages.size(), 1u);
  // the rightmost glyph on the baseline's two rows is the last one shown
  inkbox b = findink(out[0], 300, 398, -1, 399);
  ASSERT_TRUE(b.found);
  EXPECT_EQ(b.x1 - 1 - 300, c.lastx) << c.body;
  EXPECT_EQ(countink(out[0], 0, 0, -1, 397), 0) << c.body;
  EXPECT_EQ(countink(out[0], 0, 400), 0) << c.body;
}

INSTANTIATE_TEST_SUITE_P(
    letters, prologuemoves,
    ::testing::Values(movecase{"(A)p (A)p", 30},  // p: no move
                      movecase{"(A)l (A)p", 26}, movecase{"(A)m (A)p", 27},
                      movecase{"(A)n (A)p", 28}, movecase{"(A)o (A)p", 29},
                      movecase{"(A)q (A)p", 31}, movecase{"(A)r (A)p", 32},
                      movecase{"(A)s (A)p", 33}, movecase{"(A)t (A)p", 34},
                      movecase{"(A)c (A)p", 36}, movecase{"(A)d (A)p", 37},
                      movecase{"(A)e (A)p", 38}, movecase{"(A)f (A)p", 39},
                      movecase{"(A)g (A)p", 40}, movecase{"(A)h (A)p", 41},
                      movecase{"(A)i (A)p", 42}, movecase{"(A)j (A)p", 43},
                      movecase{"(A)k (A)p", 44},
                      // k remembers 14, so the next k moves 18
                      movecase{"(A)k (A)k (A)p", 72},
                      // b sets the remembered distance that g then reuses
                      movecase{"(A)25 b (A)g (A)p", 90},
                      movecase{"7 w (A)p", 27}, movecase{"(A)60 100 y (A)p", 60},
                      // a rule keeps the current point
                      movecase{"-80 100 5 2 v 3 w (A)p", 23},
                      movecase{"-80 100 5 2 v -90 100 V (A)p", 20},
                      movecase{"3 x -3 x (A)p", 20}));

TEST(prologue, VerticalMoveGoesDown) {
  REQUIRE_GS();
  std::string doc = docstart(300, testfont) + page("Fa 0 100 a 50 x (A)p") + docend;
  rendered out = render(doc, 300);
  ASSERT_EQ(out.gs.pages.size(), 1u);
  expectbox(findink(out[0]), 300, 448, 301, 449);
}

// Landscape: the page's top lies along the sheet's left edge, so a rule two
// inches wide and one high under the TeX origin runs up the sheet from an
// inch above its bottom edge.
TEST(prologue, LandscapeTurnsThePageOntoTheSheet) {
  REQUIRE_GS();
  std::string doc = docstart(300, testfont, letterh, letterw, "@landscape") +
                    page("0 300 600 300 v") + docend;
  rendered out = render(doc, 300);
  ASSERT_EQ(out.gs.pages.size(), 1u);
  expectbox(findink(out[0]), 300, 3300 - 900, 599, 3300 - 301);
}

// Sections: each section's fonts exist between bos and eos, a font with the
// same identifier in a later section is the new one, and every page gets a
// fresh coordinate system.
TEST(prologue, SectionsRedefineFontsAndPagesStartAfresh) {
  REQUIRE_GS();
  std::string doc =
      "TeXDict begin 40258437 52099154 1000 300 300 (t.dvi) @start bos\n"
      "/Fa 1 66 df <C0C0020280820A>65 D E\n" +
      page("Fa 0 100 a (A)p", 1) + page("Fa 0 100 a (A)p", 2) +
      "eos end\nTeXDict begin bos\n"
      "/Fa 1 66 df <FFFFFFFF080480840A>65 D E\n" +
      page("Fa 0 100 a (A)p", 3) + "eos end\n";
  rendered out = render(doc, 300);
  ASSERT_EQ(out.gs.pages.size(), 3u);
  expectbox(findink(out[0]), 300, 398, 301, 399);
  expectbox(findink(out[1]), 300, 398, 301, 399);
  expectbox(findink(out[2]), 300, 396, 307, 399);
}

// Two fonts in one section, selected by their identifiers inside a page.
TEST(prologue, IdentifiersSelectTheirFonts) {
  REQUIRE_GS();
  std::string fonts = std::string(testfont) + "/Fb 1 66 df <FFFFFFFF080480840A>65 D E\n";
  std::string doc =
      docstart(300, fonts) + page("Fb 0 100 a (A)p Fa 100 100 a (A)p Fb (A)p") + docend;
  rendered out = render(doc, 300);
  ASSERT_EQ(out.gs.pages.size(), 1u);
  expectpattern(out[0], 300, 396, std::vector<std::string>(4, "########"));
  expectpattern(out[0], 400, 398, {"##", "##"});
  expectpattern(out[0], 410, 396, std::vector<std::string>(4, "########"));
}

TEST(prologue, CopiesAndManualFeedAreAccepted) {
  REQUIRE_GS();
  std::string doc = docstart(300, testfont, letterw, letterh, "@manualfeed 2 @copies") +
                    page("0 300 300 300 v") + docend;
  rendered out = render(doc, 300);
  ASSERT_EQ(out.gs.pages.size(), 2u);
  for (int i = 0; i < 2; ++i) expectbox(findink(out[i]), 300, 300, 599, 599);
}

// With crop marks the sheet is half an inch larger: the page sits a quarter
// inch in, and lines in the margin continue its edges at every corner.
TEST(prologue, CropMarksFrameTheCenteredPage) {
  REQUIRE_GS();
  std::string doc = docstart(300, testfont, letterw + halfinch, letterh + halfinch) +
                    page("0 300 300 300 v") + docend;
  rendered out = render(doc, 300, 648, 828, true);
  ASSERT_EQ(out.gs.pages.size(), 1u);
  const gspage& p = out[0];
  // the rule, an inch in from the trimmed page's corner
  expectbox(findink(p, 100, 100, 2600, 3350), 375, 375, 674, 674);
  int left = 75, top = 75, right = 75 + 2550, bottom = 75 + 3300;
  struct corner {
    int x, y, sx, sy;
  } corners[] = {{left, top, -1, -1}, {right, top, 1, -1}, {left, bottom, -1, 1},
                 {right, bottom, 1, 1}};
  for (const corner& c : corners) {
    // along the horizontal edge, outside the page
    EXPECT_GT(countink(p, c.x + 30 * c.sx, c.y - 2, c.x + 30 * c.sx, c.y + 2), 0)
        << c.x << "," << c.y;
    // along the vertical edge
    EXPECT_GT(countink(p, c.x - 2, c.y + 30 * c.sy, c.x + 2, c.y + 30 * c.sy), 0)
        << c.x << "," << c.y;
    // nothing on the page side of the corner
    int x0 = c.sx < 0 ? c.x + 3 : c.x - 40, y0 = c.sy < 0 ? c.y + 3 : c.y - 40;
    EXPECT_EQ(countink(p, x0, y0, x0 + 37, y0 + 37), 0) << c.x << "," << c.y;
  }
}

}  // namespace
