// special.pro: the figure frame (placement of real EPS figures, protection
// of the page from what a figure does), the literal header dictionary and
// the picture frame of em:graph, driven by hand-written PostScript in the
// form the converter writes, rendered by Ghostscript and checked from the
// pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "prologuedoc.h"

namespace {

using namespace prologuedoc;

std::string figurefile(const std::string& name) { return shareddir() + "/corpus/figures/" + name; }

struct bbox {
  double llx = 0, lly = 0, urx = 0, ury = 0;
};

bbox readboundingbox(const std::string& text) {
  bbox b;
  size_t at = text.find("%%BoundingBox:");
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos)
    std::sscanf(text.c_str() + at + 14, "%lf %lf %lf %lf", &b.llx, &b.lly, &b.urx, &b.ury);
  return b;
}

// Where the figure really puts ink, in its own coordinates: the figure
// rendered alone at 300 dpi with the default coordinate system (y up from
// the bottom of a letter sheet).
bbox figureink(const std::string& path) {
  gsresult r = gsrender({path}, 300);
  EXPECT_FALSE(r.errors) << r.log;
  bbox b;
  if (r.pages.empty()) return b;
  inkbox k = findink(r.pages[0]);
  EXPECT_TRUE(k.found);
  double pt = 72.0 / 300;
  int h = r.pages[0].height;
  return {k.x0 * pt, (h - k.y1 - 1) * pt, (k.x1 + 1) * pt, (h - k.y0) * pt};
}

// One figure special: the keywords the converter would write (a value of 0
// is not written, except for the box, which comes from the file).
struct figcase {
  const char* name;
  const char* file;
  int h, v;  // the DVI position, pixels of the 300 dpi page
  bool box = false;
  double rwi = 0, rhi = 0, hscale = 0, vscale = 0, hoffset = 0, voffset = 0, angle = 0;
  int mag = 1000;
};

void PrintTo(const figcase& c, std::ostream* os) { *os << c.name; }

std::string number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

std::string keywords(const figcase& c, const bbox& b) {
  std::string k;
  auto add = [&](double v, const char* kw) {
    if (v != 0) k += number(v) + " @" + kw + " ";
  };
  if (c.box)
    k += number(b.llx) + " @llx " + number(b.lly) + " @lly " + number(b.urx) + " @urx " +
         number(b.ury) + " @ury ";
  add(c.hoffset, "hoffset");
  add(c.voffset, "voffset");
  add(c.hscale, "hscale");
  add(c.vscale, "vscale");
  add(c.angle, "angle");
  add(c.rwi, "rwi");
  add(c.rhi, "rhi");
  return k;
}

// The device pixel (x right, y down) at which a point of the figure's own
// coordinates should land, worked out from the meaning of the keywords:
// the box's lower left corner at the DVI position, rwi/rhi in tenths of a
// point, then turn, scale and offset, in points with y up, magnified.
void place(const figcase& c, const bbox& b, double x, double y, double& dx, double& dy) {
  if (c.box) {
    double sx = 1, sy = 1;
    if (c.rwi) sx = c.rwi / 10 / (b.urx - b.llx);
    if (c.rhi) sy = c.rhi / 10 / (b.ury - b.lly);
    if (c.rwi && !c.rhi) sy = sx;
    if (c.rhi && !c.rwi) sx = sy;
    x = (x - b.llx) * sx;
    y = (y - b.lly) * sy;
  }
  double a = c.angle * M_PI / 180;
  double rx = x * std::cos(a) - y * std::sin(a), ry = x * std::sin(a) + y * std::cos(a);
  rx = rx * (c.hscale ? c.hscale : 100) / 100 + c.hoffset;
  ry = ry * (c.vscale ? c.vscale : 100) / 100 + c.voffset;
  double k = 300.0 / 72 * c.mag / 1000;
  dx = 300 + c.h + rx * k;
  dy = 300 + c.v - ry * k;
}

class figureplacement : public ::testing::TestWithParam<figcase> {};

// The figure's ink lands where its keywords say, as large as they say.
// Each edge may be 2 pixels off: the figure's ink is measured from a render
// at another scale, where the outermost thin strokes round differently.
TEST_P(figureplacement, InkLandsWhereTheKeywordsPutIt) {
  REQUIRE_GS();
  REQUIRE_SHARED();
  const figcase c = GetParam();
  std::string path = figurefile(c.file);
  std::string text = readfile(path);
  bbox b = readboundingbox(text), ink = figureink(path);
  docparts d;
  d.mag = c.mag;
  std::string doc = docstart(d) +
                    page(std::to_string(c.h) + " " + std::to_string(c.v) + " a @beginspecial " +
                         keywords(c, b) + "@setspecial\n" + text + "\n@endspecial") +
                    docend;
  gsresult r = renderdoc({"special.pro"}, doc, 300);
  ASSERT_EQ(r.pages.size(), 1u) << "the figure's own showpage must not print";
  double xs[2] = {ink.llx, ink.urx}, ys[2] = {ink.lly, ink.ury};
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (double x : xs)
    for (double y : ys) {
      double dx, dy;
      place(c, b, x, y, dx, dy);
      x0 = std::min(x0, dx), x1 = std::max(x1, dx), y0 = std::min(y0, dy), y1 = std::max(y1, dy);
    }
  inkbox got = findink(r.pages[0]);
  ASSERT_TRUE(got.found);
  EXPECT_NEAR(got.x0, std::floor(x0), 2);
  EXPECT_NEAR(got.y0, std::floor(y0), 2);
  EXPECT_NEAR(got.x1, std::ceil(x1) - 1, 2);
  EXPECT_NEAR(got.y1, std::ceil(y1) - 1, 2);
}

INSTANTIATE_TEST_SUITE_P(
    figures, figureplacement,
    ::testing::Values(
        figcase{.name = "golfer_box_rwi", .file = "golfer.eps", .h = 300, .v = 1800, .box = true,
                .rwi = 2880},
        figcase{.name = "tiger_box_rwi_rhi", .file = "tiger.eps", .h = 600, .v = 1500,
                .box = true, .rwi = 1500, .rhi = 1000},
        figcase{.name = "tiger_box_only_scaled", .file = "tiger.eps", .h = 300, .v = 1500,
                .box = true, .hscale = 50, .vscale = 50},
        figcase{.name = "golfer_no_box_offsets", .file = "golfer.eps", .h = 300, .v = 1200,
                .hscale = 50, .vscale = 25, .hoffset = 20, .voffset = -10},
        figcase{.name = "golfer_angle90", .file = "golfer.eps", .h = 1500, .v = 1800,
                .box = true, .rwi = 2160, .angle = 90},
        figcase{.name = "tiger_angle90_scaled", .file = "tiger.eps", .h = 1700, .v = 1600,
                .hscale = 50, .vscale = 30, .angle = 90},
        figcase{.name = "tiger_magnified", .file = "tiger.eps", .h = 100, .v = 1700,
                .box = true, .rwi = 1500, .mag = 2000}),
    [](const ::testing::TestParamInfo<figcase>& i) { return std::string(i.param.name); });

// clip with a box clips to the box, even where the figure goes on beyond
// it; without a box it clips to hsize by vsize points at the DVI position,
// not moved by the offsets.  Clipping edges fall on whole pixels here, so
// the ink box is exact.
TEST(figureframe, ClipKeepsInkInsideItsRectangle) {
  REQUIRE_GS();
  REQUIRE_SHARED();
  std::string tiger = readfile(figurefile("tiger.eps"));
  struct {
    const char* keywords;
    bool clip;
    int x0, y0, x1, y1;  // the clip rectangle, device pixels
  } cases[] = {
      // a 300 by 300 point part of the tiger, scaled to 240 points: 1000 pixels
      {"150 @llx 300 @lly 450 @urx 600 @ury 2400 @rwi", true, 600, 800, 1599, 1799},
      {"150 @llx 300 @lly 450 @urx 600 @ury 2400 @rwi", false, 600, 800, 1599, 1799},
      // 72 by 36 points from the DVI position, the tiger moved under it
      {"72 @hsize 36 @vsize -250 @hoffset -400 @voffset", true, 600, 1650, 899, 1799},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keywords) + (c.clip ? " clip" : ""));
    std::string doc = docstart({}) +
                      page(std::string("300 1500 a @beginspecial ") + c.keywords +
                           (c.clip ? " @clip" : "") + " @setspecial\n" + tiger +
                           "\n@endspecial") +
                      docend;
    gsresult r = renderdoc({"special.pro"}, doc, 300);
    ASSERT_EQ(r.pages.size(), 1u);
    const gspage& p = r.pages[0];
    long outside = countink(p) - countink(p, c.x0, c.y0, c.x1, c.y1);
    if (c.clip) {
      EXPECT_EQ(outside, 0);
      inkbox b = findink(p);
      ASSERT_TRUE(b.found);
      EXPECT_EQ(b.x0, c.x0);
      EXPECT_EQ(b.y0, c.y0);
      EXPECT_EQ(b.x1, c.x1);
      EXPECT_EQ(b.y1, c.y1);
    } else {
      EXPECT_GT(outside, 10000) << "the unclipped figure reaches beyond its box";
    }
  }
}

// Keywords keep the case they were written in: the capitalised and the
// upper-case spellings place the figure as the lower-case ones do.
TEST(figureframe, KeywordsAreAcceptedInTheirUsualSpellings) {
  REQUIRE_GS();
  // a 72 point square figure, scaled to 36 points: 150 pixels
  const char* figure = "0 0 moveto 72 0 lineto 72 72 lineto 0 72 lineto closepath fill";
  const char* spellings[] = {
      "0 @llx 0 @lly 72 @urx 72 @ury 360 @rwi",
      "0 @LLX 0 @LLY 72 @URX 72 @URY 360 @RWI",
      "0 @Llx 0 @Lly 72 @Urx 72 @Ury 360 @Rwi",
      "50 @hscale 50 @vscale",
      "50 @HSCALE 50 @VSCALE",
      "50 @Hscale 50 @Vscale",
  };
  for (const char* k : spellings) {
    SCOPED_TRACE(k);
    std::string doc = docstart({}) +
                      page(std::string("100 400 a @beginspecial ") + k + " @setspecial\n" +
                           figure + "\n@endspecial") +
                      docend;
    gsresult r = renderdoc({"special.pro"}, doc, 300);
    ASSERT_EQ(r.pages.size(), 1u);
    inkbox b = findink(r.pages[0]);
    ASSERT_TRUE(b.found);
    EXPECT_EQ(b.x0, 400);
    EXPECT_EQ(b.y0, 700 - 150);
    EXPECT_EQ(b.x1, 400 + 149);
    EXPECT_EQ(b.y1, 699);
  }
}

// Hostile figures: whatever the figure does, the marks written after it on
// the same page (a glyph shown from the remembered current point, with no
// move in between, and a rule) and the next page print as if it had not
// been there, and only the document's own pages come out.
struct hostilecase {
  const char* name;
  const char* code;
};

void PrintTo(const hostilecase& c, std::ostream* os) { *os << c.name; }

class hostilefigure : public ::testing::TestWithParam<hostilecase> {};

TEST_P(hostilefigure, LeavesThePageAsItWas) {
  REQUIRE_GS();
  const char* marks = "Fa 100 100 a (A)p 500 100 100 50 v ";
  std::string doc =
      docstart({.fonts = testfont}) +
      page(std::string(marks) + "@beginspecial 50 @hscale @setspecial\n" + GetParam().code +
           "\n@endspecial (A)p 300 100 5 5 v") +
      page(std::string(marks) + "(A)p 300 100 5 5 v", 2) + docend;
  gsresult r = renderdoc({"special.pro"}, doc, 300);
  ASSERT_EQ(r.pages.size(), 2u);
  for (const gspage& p : r.pages) {
    EXPECT_EQ(countink(p, 400, 398, 401, 399), 4);     // A before the figure
    EXPECT_EQ(countink(p, 410, 398, 411, 399), 4);     // A after it, black, at A's advance
    EXPECT_EQ(countink(p, 600, 395, 604, 399), 25);    // the rule after it
    EXPECT_EQ(countink(p, 800, 350, 899, 399), 5000);  // the rule before it
    EXPECT_EQ(countink(p), 4 + 4 + 25 + 5000);
  }
}

INSTANTIATE_TEST_SUITE_P(
    figures, hostilefigure,
    ::testing::Values(
        hostilecase{"showpage", "showpage copypage erasepage "
                                "<< /PageSize [144 144] >> setpagedevice showpage"},
        hostilecase{"operands", "1 2 3 (x) [4] mark 5 dict"},
        hostilecase{"opendicts", "10 dict begin 10 dict begin /x 1 def"},
        // ends the dictionaries below its own, down to userdict
        hostilecase{"toomanyends", "end end end"},
        hostilecase{"clearstacks", "cleardictstack clear"},
        // redefines the page's commands everywhere it can, changes the
        // graphics state and leaves it saved, leaves userdict open
        hostilecase{"pollutes",
                    "/p {pop} def /a {pop pop} def /v {pop pop pop pop} def /eop {} def "
                    "TeXDict /p {pop} put TeXDict /Fa {} put userdict /bop {pop pop} put "
                    "userdict begin /p {pop} def /TeXDict 5 def /SDict 5 def "
                    "0.7 setgray 20 setlinewidth 3 3 scale "
                    "/Courier findfont 50 scalefont setfont gsave gsave 100 100 translate"}),
    [](const ::testing::TestParamInfo<hostilecase>& i) { return std::string(i.param.name); });

// The literal header texts define procedures in SDict, which page code opens
// again itself; they find TeXDict's resolutions and the page size there, and
// the dictionary and operand stacks are put back after them, even when a
// header text leaves something open.  pdfmark calls do nothing on a page.
TEST(figureframe, HeaderTextsDefineProceduresForThePage) {
  REQUIRE_GS();
  // what a hyperlink package writes: remember where a link starts, then
  // draw a bar from there to where it ends, one twentieth of an inch high,
  // and give the link to pdfmark
  const char* texts[] = {
      "/pdfmark where{pop}{userdict/pdfmark/cleartomark load put}ifelse",
      "/H.S {currentpoint /pdf@lly exch def /pdf@llx exch def} def "
      "/H.R {currentpoint pop /pdf@urx exch def gsave newpath pdf@llx pdf@lly moveto "
      "pdf@urx pdf@lly lineto 0 VResolution 20 div neg rlineto pdf@llx pdf@lly VResolution "
      "20 div sub lineto closepath fill grestore "
      "[/Rect [pdf@llx pdf@lly pdf@urx pdf@ury] /Border [0 0 1] /Subtype /Link /ANN "
      "pdfmark} def /pdf@ury 0 def",
      // the page size in points, checked by drawing a square an inch wide
      "/H.P {hsize 612 eq vsize 792 eq and {gsave currentpoint newpath moveto Resolution 0 "
      "rlineto 0 Resolution neg rlineto Resolution neg 0 rlineto closepath fill grestore} if} "
      "def",
      // used from the figure frame of a quoted literal
      "/H.Q {0 0 moveto 72 0 lineto 72 18 lineto closepath fill} def",
      // a text that forgets to close what it opened
      "userdict begin 42 (left over)",
  };
  std::string literal = "TeXDict begin @defspecial\n";
  for (const char* t : texts) literal += std::string("\n") + t + "\n";
  literal += "\n@fedspecial end\n";
  std::string body =
      "100 200 a\nSDict begin H.S end\n"
      "400 200 a\nSDict begin H.R end\n"
      "\nSDict begin [/Dest /here /View [/XYZ 0 0 null] /DEST pdfmark end\n"
      "\n[/Title (Outline) /OUT pdfmark\n"
      "100 1000 a\nSDict begin H.P end\n"
      "1000 700 a @beginspecial @setspecial\nH.Q\n@endspecial "
      // the stacks are as they should be: the glyph is shown, in TeXDict
      "Fa 1500 200 a count 0 eq {(A)p} if countdictstack 4 eq {(A)p} if";
  std::string doc = docstart({.literal = literal, .fonts = testfont}) + page(body) + docend;
  gsresult r = renderdoc({"special.pro"}, doc, 300);
  ASSERT_EQ(r.pages.size(), 1u);
  const gspage& p = r.pages[0];
  long bar = countink(p, 400, 485, 699, 499), square = countink(p, 400, 1000, 699, 1299);
  long triangle = countink(p, 1300, 925, 1599, 999);
  EXPECT_EQ(bar, 300 * 15);
  EXPECT_EQ(square, 300 * 300);
  EXPECT_GT(triangle, 300 * 75 / 2 - 300);
  EXPECT_EQ(findink(p, 1200, 900, 1700, 1100).x0, 1300);
  EXPECT_EQ(countink(p, 1800, 498, 1801, 499), 4);
  EXPECT_EQ(countink(p, 1810, 498, 1811, 499), 4);
  EXPECT_EQ(countink(p), bar + square + triangle + 8);
}

// A package's own frame: @beginspecial without operands, then drawing in
// points with y up from the current point, magnified with the page, with
// SDict current (normalscale is found there), a figure frame nested inside
// (in the page's pixels again, as a package sets them up for material TeX
// typesets inside its drawing), and leftovers on both stacks; @endspecial
// puts everything back, and the glyph after it prints where it should.
TEST(figureframe, PackageFramesNestAndPutEverythingBack) {
  REQUIRE_GS();
  for (int mag : {1000, 2000}) {
    SCOPED_TRACE(mag);
    docparts d;
    d.fonts = testfont;
    d.mag = mag;
    std::string body =
        "300 600 a @beginspecial\n"
        "currentdict SDict eq {newpath 0 0 moveto 36 0 rlineto 0 18 rlineto -36 0 rlineto "
        "closepath fill} if\n"
        "gsave 72 Resolution div 72 VResolution div neg scale magscale {1 DVImag div dup scale} "
        "if -300 -600 translate\n"
        "900 600 a @beginspecial @setspecial\n0 0 moveto 18 0 rlineto 0 18 rlineto -18 0 "
        "rlineto closepath fill 1 2 3 20 dict begin\n@endspecial\n"
        "grestore 4 5 6 10 dict begin 10 dict begin\n"
        "@endspecial Fa 1500 600 a count 0 eq countdictstack 4 eq and {(A)p} if";
    gsresult r = renderdoc({"special.pro"}, docstart(d) + page(body) + docend, 300);
    ASSERT_EQ(r.pages.size(), 1u);
    const gspage& p = r.pages[0];
    double k = 300.0 / 72 * mag / 1000;
    inkbox outer = findink(p, 550, 0, 1100, 950);
    ASSERT_TRUE(outer.found);
    EXPECT_EQ(outer.x0, 600);
    EXPECT_EQ(outer.y1, 899);
    EXPECT_NEAR(outer.x1 + 1 - outer.x0, 36 * k, 1);
    EXPECT_NEAR(outer.y1 + 1 - outer.y0, 18 * k, 1);
    inkbox inner = findink(p, 1150, 0, 1450, 950);
    ASSERT_TRUE(inner.found);
    EXPECT_EQ(inner.x0, 1200);
    EXPECT_EQ(inner.y1, 899);
    EXPECT_NEAR(inner.x1 + 1 - inner.x0, 18 * k, 1);
    EXPECT_EQ(countink(p, 1800, 898, 1801, 899), 4);  // the glyph
  }
}

// Where the interpreter has its own pdfmark (Ghostscript writing PDF), the
// prologue leaves it alone: a page's link reaches the PDF.
TEST(figureframe, PdfmarkOfTheInterpreterIsKept) {
  REQUIRE_GS();
  std::string dir = maketempdir();
  writefile(dir + "/doc.ps",
            docstart({}) +
                page("100 100 a\nSDict begin [/Rect [72 72 144 144] /Border [0 0 1] /Subtype "
                     "/Link /A << /S /URI /URI (http://example.org/zarvo-link) >> /ANN pdfmark "
                     "end\n") +
                docend);
  runresult run = runshell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" +
                           dir + "/doc.pdf' '" + headers + "tex.pro' '" + headers +
                           "special.pro' '" + dir + "/doc.ps' </dev/null");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(readfile(dir + "/doc.pdf").find("example.org/zarvo-link"), std::string::npos);
}

// An em:graph picture: 200 by 50 pixels with a one-pixel black frame and a
// black 10 by 10 square in its top left corner, scaled to 48 by 12 points
// (200 by 50 pixels at 300 dpi), as top-down rows (PCX and MSP) or
// bottom-up ones (BMP) with their image matrices.
struct picturecase {
  const char* name;
  bool bottomup;
};

void PrintTo(const picturecase& c, std::ostream* os) { *os << c.name; }

class pictureframe : public ::testing::TestWithParam<picturecase> {};

TEST_P(pictureframe, PictureHangsFromTheDviPosition) {
  REQUIRE_GS();
  const picturecase c = GetParam();
  const int w = 200, h = 50, n = w / 8;
  std::string hex;
  for (int row = 0; row < h; ++row) {
    int y = c.bottomup ? h - 1 - row : row;
    for (int byte = 0; byte < n; ++byte) {
      int bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        int x = byte * 8 + bit;
        bool black = x == 0 || x == w - 1 || y == 0 || y == h - 1 || (x < 10 && y < 10);
        bits = bits << 1 | (black ? 0 : 1);
      }
      char b[3];
      std::snprintf(b, sizeof b, "%02X", bits);
      hex += b;
      if (hex.size() % 78 == 76) hex += "\n";
    }
  }
  std::string matrix = c.bottomup ? "[200 0 0 50 0 50]" : "[200 0 0 -50 0 0]";
  std::string body =
      "400 600 a @beginspecial @setspecial\n%%BeginDocument: pic_via_em:graph\n"
      "gsave 48 12 scale /picstr 25 string def 200 50 1 " + matrix +
      " {currentfile picstr readhexstring pop} image " + hex +
      "\ngrestore\n%%EndDocument\n\n@endspecial";
  gsresult r = renderdoc({"special.pro"}, docstart({}) + page(body) + docend, 300);
  ASSERT_EQ(r.pages.size(), 1u);
  const gspage& p = r.pages[0];
  int x0 = 700, y0 = 900;
  inkbox b = findink(p);
  ASSERT_TRUE(b.found);
  EXPECT_EQ(b.x0, x0);
  EXPECT_EQ(b.y0, y0);
  EXPECT_EQ(b.x1, x0 + w - 1);
  EXPECT_EQ(b.y1, y0 + h - 1);
  EXPECT_EQ(countink(p, x0, y0, x0 + 9, y0 + 9), 100);          // the square, top left
  EXPECT_EQ(countink(p, x0 + 1, y0 + 10, x0 + w - 2, y0 + h - 2), 0);
  EXPECT_EQ(countink(p), 2 * w + 2 * (h - 2) + 9 * 9);
}

INSTANTIATE_TEST_SUITE_P(formats, pictureframe,
                         ::testing::Values(picturecase{"topdown", false},
                                           picturecase{"bottomup", true}),
                         [](const ::testing::TestParamInfo<picturecase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
