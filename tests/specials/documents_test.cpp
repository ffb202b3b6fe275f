// Whole runs of the converter on documents with specials, rendered by
// Ghostscript with our prologues alone: colour across page orders, the
// specials that LaTeX's colour and hyperlink packages write, figures that
// misbehave, and the fonts of figures in every document layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <bzlib.h>
#include <zlib.h>

#include "dvibuilder.h"
#include "gsrender.h"
#include "testutil.h"

namespace {

const int32_t inch = 4736286;  // DVI units of the default preamble
const std::string samplefonts = ZARVO_SOURCE_DIR "/sample/fonts";

std::vector<std::string> env(const std::string& dir) {
  return {"ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers;" + dir,
          "TEXCONFIG=" + dir,
          "HOME=" + dir,
          "PRINTER=",
          "TEXINPUTS=" + dir,
          "TEXFONTS=" + samplefonts + "/tfm",
          "TEXPKS=" + samplefonts + "/pk/%ddpi/%f.%p"};
}

// Converts dvi (in dir) with the options into out.ps, or out.001... with -i.
runresult convert(const std::string& dir, const dvibuilder& d, std::vector<std::string> options,
                  int dpi) {
  dvibuilder copy = d;
  EXPECT_TRUE(copy.save(dir + "/doc.dvi"));
  std::vector<std::string> args = {"-q", "-D", std::to_string(dpi), "-o", "out.ps"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("doc.dvi");
  return runzarvo(args, dir, env(dir));
}

bool samecolor(const gscolor& a, int r, int g, int b) {
  return std::abs(a.r - r) < 40 && std::abs(a.g - g) < 40 && std::abs(a.b - b) < 40;
}
std::string show(const gscolor& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// ---------------------------------------------------------------------------
// Colour across page orders

// Four pages; page k has a quarter-inch mark at (k - 1) half inches right
// of the origin, drawn before the page's own colour specials, so in the
// colour the page starts in: page 1 pushes red, page 2 blue, page 3 pops
// and asks for a yellow background, page 4 pops again (a second mark an
// inch lower shows black) and asks for white.
dvibuilder colourpages() {
  dvibuilder d;
  d.pre();
  const char* specials[4][2] = {{"color push rgb 1 0 0", ""},
                                {"color push Blue", ""},
                                {"color pop", "background Yellow"},
                                {"color pop", "background White"}};
  for (int k = 1; k <= 4; ++k) {
    d.bop(k);
    d.push();
    d.right((k - 1) * inch / 2);
    d.down(inch / 4);
    d.putrule(inch / 4, inch / 4);
    d.pop();
    for (const char* s : specials[k - 1])
      if (*s) d.special(s);
    if (k == 4) {
      d.down(inch + inch / 4);
      d.putrule(inch / 4, inch / 4);
    }
    d.eop();
  }
  return d;
}

struct ordercase {
  const char* name;
  std::vector<std::string> options;
  std::vector<int> pages;
};
void PrintTo(const ordercase& c, std::ostream* os) { *os << c.name; }

class colourorders : public ::testing::TestWithParam<ordercase> {};

TEST_P(colourorders, EveryPagePrintsInItsOwnColour) {
  REQUIRE_GS();
  const ordercase& c = GetParam();
  std::string dir = maketempdir();
  const int dpi = 100;
  runresult r = convert(dir, colourpages(), c.options, dpi);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> files;
  runresult ls = runshell("cd '" + dir + "' && ls out.*");
  for (size_t at = 0; at < ls.out.size();) {
    size_t end = ls.out.find('\n', at);
    files.push_back(dir + "/" + ls.out.substr(at, end - at));
    at = end + 1;
  }
  std::vector<gspage> pages;
  for (const std::string& f : files) {
    gsresult g = gsrendercolor({f}, dpi);
    EXPECT_FALSE(g.errors) << g.log;
    pages.insert(pages.end(), g.pages.begin(), g.pages.end());
  }
  ASSERT_EQ(pages.size(), c.pages.size());
  const int marks[5][3] = {{}, {0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {255, 0, 0}};
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const gspage& p = pages[i];
    int k = c.pages[i];
    gscolor background = p.color(5, 5);
    if (k == 3)
      EXPECT_TRUE(samecolor(background, 255, 255, 0)) << show(background);
    else
      EXPECT_TRUE(samecolor(background, 255, 255, 255)) << show(background);
    // the mark's middle in its colour; the background where the other
    // pages' marks would be
    for (int j = 1; j <= 4; ++j) {
      gscolor m = p.color(dpi + (j - 1) * dpi / 2 + dpi / 8, dpi + dpi / 8);
      if (j == k)
        EXPECT_TRUE(samecolor(m, marks[k][0], marks[k][1], marks[k][2])) << show(m);
      else
        EXPECT_TRUE(samecolor(m, background.r, background.g, background.b)) << j << ": " << show(m);
    }
    if (k == 4) {
      gscolor black = p.color(dpi + dpi / 8, dpi + dpi + dpi / 8);
      EXPECT_TRUE(samecolor(black, 0, 0, 0)) << show(black);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    orders, colourorders,
    ::testing::Values(ordercase{"plain", {}, {1, 2, 3, 4}},
                      ordercase{"reversed", {"-r"}, {4, 3, 2, 1}},
                      ordercase{"selection", {"-p", "3", "-l", "4"}, {3, 4}},
                      ordercase{"selectionfromtwo", {"-p", "2", "-n", "1"}, {2}},
                      ordercase{"collated", {"-C", "2"}, {1, 2, 3, 4, 1, 2, 3, 4}},
                      ordercase{"pagecopies", {"-b", "2"}, {1, 1, 2, 2, 3, 3, 4, 4}},
                      ordercase{"sections", {"-S", "1"}, {1, 2, 3, 4}},
                      ordercase{
                          "sectionscollated", {"-S", "3", "-C", "2"}, {1, 2, 3, 4, 1, 2, 3, 4}},
                      ordercase{"sectionsreversed", {"-S", "2", "-r"}, {4, 3, 2, 1}},
                      ordercase{"sectionfiles", {"-i", "-S", "1", "-r"}, {4, 3, 2, 1}}),
    [](const ::testing::TestParamInfo<ordercase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The specials of LaTeX's colour and hyperlink packages

// What hyperref's driver for this kind of converter puts into the prologue
// (its procedures are defined into SDict and called from page code with
// "SDict begin ... end"), as written there.
const char* const hyperheader =
    "! /PixToPDF{72.27 mul Resolution div} def/PDFToPix{72.27 div Resolution mul} "
    "def/BPToPix{72 div Resolution mul}def/BorderArrayPatch{[exch{dup dup type/integertype "
    "eq exch type/realtype eq or{BPToPix}if}forall]}def/HyperBorder {1 PDFToPix} def/H.V "
    "{pdf@hoff pdf@voff null} def/H.B {/Rect[pdf@llx pdf@lly pdf@urx pdf@ury]} def/H.S "
    "{currentpoint HyperBorder add /pdf@lly exch def dup PixToPDF 72 add /pdf@hoff exch def "
    "HyperBorder sub /pdf@llx exch def} def/H.L {2 sub dup/HyperBasePt exch def PDFToPix "
    "/HyperBasePix exch def currentpoint HyperBasePix sub /pdf@ury exch def/pdf@urx exch "
    "def} def/H.A {H.L currentpoint exch pop vsize 72 sub exch PixToPDF HyperBasePt sub sub "
    "/pdf@voff exch def} def/H.R {currentpoint HyperBorder sub /pdf@ury exch def HyperBorder "
    "add /pdf@urx exch def currentpoint exch pop vsize 72 sub exch PixToPDF sub /pdf@voff "
    "exch def} def";

// Two pages.  Page 1: a link (its rectangle from the start and
// end points, a red rule inside, 1 inch wide from the baseline at 1 inch up
// to 0.2 inch), an anchor, text after the literal code, a rule in a CMYK
// colour at 2 inches, and a blue rule at 3 inches whose colour is still
// pushed when the page ends.  Page 2: a rule at a quarter inch, still blue,
// then the pop and a black rule beside it.
dvibuilder latexdocument() {
  dvibuilder d;
  d.pre();
  d.fntdef(0, 0, 655360, 655360, "rm-lmr10");
  d.bop(1);
  d.special("papersize=597.50787pt,845.04684pt");
  d.special("header=l3backend-test.pro");
  d.special(hyperheader);
  d.special("!/pdfmark where{pop}{userdict/pdfmark/cleartomark load put}ifelse");
  d.special("ps:SDict begin [/Producer (zarvo test)/Title (Specials)/DOCINFO pdfmark end");
  d.push();
  d.down(inch / 2);
  d.special("ps:SDict begin H.S end");
  d.special("ps:SDict begin 12 H.A end");
  d.special("ps:SDict begin [/View [/XYZ H.V]/Dest (page.1) cvn /DEST pdfmark end");
  d.pop();
  d.push();
  d.down(inch + inch / 20);
  d.special("ps:SDict begin H.S end");
  d.special("color push rgb 1 0 0");
  d.down(-inch / 20);
  d.putrule(inch / 5, inch);
  d.special("color pop");
  d.right(inch);
  d.down(-inch / 4);
  d.special("ps:SDict begin H.R end");
  d.special(
      "ps:SDict begin [/H /I/Border [0 0 1]BorderArrayPatch/Color [1 0 0]/Action "
      "<</S/GoTo/D(page.1)>>/Subtype /Link H.B /ANN pdfmark end");
  d.down(inch / 4);
  d.right(inch / 5);
  d.fnt(0);
  d.setchar('A');
  d.setchar('B');
  d.pop();
  d.push();
  d.down(2 * inch);
  d.special("color push cmyk 0 0.72 1 0.45");
  d.putrule(inch / 5, inch);
  d.special("color pop");
  d.pop();
  d.push();
  d.down(3 * inch);
  d.special("color push Blue");
  d.putrule(inch / 5, inch);
  d.pop();
  d.eop();
  d.bop(2);
  d.down(inch / 4);
  d.putrule(inch / 5, inch);
  d.special("color pop");
  d.right(2 * inch);
  d.putrule(inch / 5, inch);
  d.eop();
  return d;
}

TEST(latexspecials, HyperrefAndXcolorSpecialsRenderWithOurPrologues) {
  REQUIRE_GS();
  std::string dir = maketempdir();
  writefile(dir + "/l3backend-test.pro", "%!\n/l3backendtest true def\n");
  writefile(dir + "/config.ps", "@ letter 8.5in 11in\n@ a4 210mm 297mm\n");
  const int dpi = 300;  // the sample's fonts are made for it
  runresult r = convert(dir, latexdocument(), {}, dpi);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string ps = readfile(dir + "/out.ps");
  EXPECT_NE(ps.find("%%BoundingBox: 0 0 596 842\n"), std::string::npos);  // A4
  for (const char* p : {"%%BeginProcSet: l3backend-test.pro", "%%BeginProcSet: special.pro",
                        "%%BeginProcSet: color.pro", "TeXDict begin @defspecial"})
    EXPECT_NE(ps.find(p), std::string::npos) << p;

  gsresult g = gsrendercolor({dir + "/out.ps"}, dpi, 596, 842);
  EXPECT_FALSE(g.errors) << g.log;
  ASSERT_EQ(g.pages.size(), 2u);
  const gspage& p1 = g.pages[0];
  const gspage& p2 = g.pages[1];
  struct {
    const gspage& page;
    double x, y;  // inches from the origin to the middle of the rule
    int r, g, b;
  } rules[] = {
      {p1, 0.5, 0.9, 255, 0, 0},   // in the link
      {p1, 0.5, 1.9, 140, 0, 0},   // cmyk 0 0.72 1 0.45
      {p1, 0.5, 2.9, 0, 0, 255},   // Blue, still pushed at the page's end
      {p2, 0.5, 0.15, 0, 0, 255},  // the next page starts in it
      {p2, 2.5, 0.15, 0, 0, 0},    // after the pop
  };
  for (auto& c : rules) {
    gscolor got =
        c.page.color(dpi + static_cast<int>(c.x * dpi), dpi + static_cast<int>(c.y * dpi));
    EXPECT_TRUE(samecolor(got, c.r, c.g, c.b)) << c.x << "," << c.y << ": " << show(got);
  }
  // The text after the literal code: the font is chosen again, and the
  // characters stand 1.2 inches right, on the baseline an inch down.
  inkbox text = findink(p1, dpi + dpi, dpi + dpi * 3 / 4, dpi + dpi * 3 / 2, dpi + dpi * 11 / 10);
  ASSERT_TRUE(text.found);
  EXPECT_NEAR(text.x0, dpi + dpi * 6 / 5, 3);
  EXPECT_NEAR(text.y1, dpi + dpi - 1, 2);

  // A distiller gets the link's rectangle and the document's title: the
  // procedures of the "!" header ran in SDict with the page's positions.
  std::string pdf = dir + "/out.pdf";
  runresult d = runshell(
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dCompatibilityLevel=1.4 "
      "-dDEVICEWIDTHPOINTS=596 -dDEVICEHEIGHTPOINTS=842 -dFIXEDMEDIA -sOutputFile='" +
      pdf + "' '" + dir + "/out.ps' 2>&1");
  ASSERT_EQ(d.status, 0) << d.out;
  EXPECT_EQ(d.out.find("Error"), std::string::npos) << d.out;
  std::string made = readfile(pdf);
  EXPECT_NE(made.find("Specials"), std::string::npos);
  size_t link = made.find("/Subtype/Link");
  ASSERT_NE(link, std::string::npos);
  size_t rect = made.rfind("/Rect", link);
  ASSERT_NE(rect, std::string::npos);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_EQ(std::sscanf(made.c_str() + rect, "/Rect [%lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4)
      << made.substr(rect, 60);
  // From the start point (the origin's column, 1.05 inch down) to the end
  // point (an inch right, 0.75 inch down), one point of border each way.
  EXPECT_NEAR(x0, 72 - 1, 1.5);
  EXPECT_NEAR(x1, 72 + 72 + 1, 1.5);
  EXPECT_NEAR(y0, 842 - 72 - 1.05 * 72 - 1, 1.5);
  EXPECT_NEAR(y1, 842 - 72 - 0.75 * 72 + 1, 1.5);
}

// Specials far longer than the string pool's first block, as drawing and
// hyperlink packages write them: a "!" header text of 100 KB that defines a
// procedure at its end, and a literal special of 200 KB on the page that
// calls it (in SDict, as hyperref does) after as much code again.  Both passes read them whole; the
// page shows the square the procedure draws.  A special past the bound
// (70 MiB) ends the run with the pool's message.
TEST(longspecials, TextsOfHundredsOfKilobytesConvertAndRender) {
  if (!havegs()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  std::string dir = maketempdir();
  std::string filler;
  while (filler.size() < 100000) filler += "1 2 add pop ";
  std::string header = "!" + filler + "/zarvosquare { newpath 0 0 moveto 72 0 rlineto 0 72 "
                       "rlineto -72 0 rlineto closepath fill } def";
  std::string literal = "ps:SDict begin " + filler + filler + " currentpoint translate zarvosquare end";
  ASSERT_GT(literal.size(), 200000u);
  dvibuilder d;
  d.pre();
  d.bop(1);
  d.special(header);
  d.right(inch);
  d.down(inch);
  d.special(literal);
  d.eop();
  const int dpi = 72;
  runresult r = convert(dir, d, {}, dpi);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  gsresult g = gsrender({dir + "/out.ps"}, dpi);
  EXPECT_FALSE(g.errors) << g.log;
  ASSERT_EQ(g.pages.size(), 1u);
  // The square's corner is an inch right of the origin and an inch below it
  // (the origin itself an inch from the top left corner).
  inkbox box = findink(g.pages[0]);
  ASSERT_TRUE(box.found);
  EXPECT_NEAR(box.x0, 2 * dpi, 1) << box.x0 << "," << box.y0 << " " << box.x1 << "," << box.y1;
  EXPECT_NEAR(box.y0, 2 * dpi, 1);
  EXPECT_NEAR(box.x1, 3 * dpi - 1, 1);
  EXPECT_NEAR(box.y1, 3 * dpi - 1, 1);

  dvibuilder big;
  big.pre();
  big.bop(1);
  big.special("ps:" + std::string(70 << 20, ' ') + "0 0 moveto");
  big.eop();
  r = convert(dir, big, {}, dpi);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zarvo: ! out of string space in predospecial\n");
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Figures

// Pixels of the page that are not white, in a region (inclusive).
long nonwhite(const gspage& p, int x0, int y0, int x1, int y1) {
  long n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      gscolor c = p.color(x, y);
      if (c.r < 250 || c.g < 250 || c.b < 250) ++n;
    }
  return n;
}

// Figures that do what a figure must not: each draws a 10 point square at
// its origin, then misbehaves; the page then sets a rule an inch wide and
// a quarter inch high whose bottom is 2 inches down.
TEST(figurespages, MisbehavingFiguresLeaveThePageAlone) {
  REQUIRE_GS();
  const char* square =
      "newpath 0 0 moveto 10 0 rlineto 0 10 rlineto -10 0 rlineto closepath fill\n";
  std::vector<std::string> bodies = {
      "showpage copypage erasepage\n",
      "1 2 3 (left over) [ 4 5 mark\n",
      "20 dict begin /v {pop pop pop pop} def /V {pop pop} def /a {pop pop} def /p {pop} def\n",
      "end end end\n",
      "TeXDict /v {pop pop pop pop} put TeXDict /V {pop pop} put userdict /eop {} put\n",
      "1 0 0 setrgbcolor 30 setlinewidth initgraphics 100 100 translate 5 5 scale\n",
      "<< /PageSize [100 100] >> setpagedevice\n",
      "/showpage {} def showpage 20 dict begin",
  };
  std::string dir = maketempdir();
  dvibuilder d;
  d.pre();
  for (size_t i = 0; i < bodies.size(); ++i) {
    std::string name = "h" + std::to_string(i) + ".eps";
    writefile(dir + "/" + name, "%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 0 0 10 10\n" +
                                    std::string(square) + bodies[i]);
    d.bop(static_cast<int32_t>(i + 1));
    d.push();
    d.down(inch);
    d.special("psfile=" + name);
    d.pop();
    d.down(2 * inch);
    d.putrule(inch / 4, inch);
    d.eop();
  }
  const int dpi = 100;
  runresult r = convert(dir, d, {}, dpi);
  ASSERT_EQ(r.status, 0) << r.err;
  gsresult g = gsrender({dir + "/out.ps"}, dpi);
  EXPECT_FALSE(g.errors) << g.log;
  ASSERT_EQ(g.pages.size(), bodies.size());
  for (size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(bodies[i]);
    const gspage& p = g.pages[i];
    // the figure's square: 10 points up and right from its origin
    inkbox sq = findink(p, dpi - 5, 2 * dpi - 20, dpi + 20, 2 * dpi + 5);
    ASSERT_TRUE(sq.found);
    EXPECT_NEAR(sq.x0, dpi, 1);
    EXPECT_NEAR(sq.y1, 2 * dpi - 1, 1);
    EXPECT_NEAR(sq.x1 - sq.x0 + 1, 10 * dpi / 72, 1);
    // the rule, in its place, black, and nothing else on the page
    inkbox rule = findink(p, dpi - 5, 2 * dpi + 50, 2 * dpi + 5, 3 * dpi + 5);
    ASSERT_TRUE(rule.found);
    EXPECT_EQ(rule.x0, dpi);
    EXPECT_EQ(rule.x1, 2 * dpi - 1);
    EXPECT_EQ(rule.y0, 3 * dpi - dpi / 4);
    EXPECT_EQ(rule.y1, 3 * dpi - 1);
    long ruleink = static_cast<long>(dpi) * (dpi / 4);
    EXPECT_EQ(countink(p, rule.x0, rule.y0, rule.x1, rule.y1), ruleink);
    EXPECT_NEAR(countink(p), ruleink + (10 * dpi / 72) * (10 * dpi / 72), 30);
  }
}

TEST(figurespages, RealFiguresLandAtTheirPlaceAndSize) {
  REQUIRE_SHARED();
  REQUIRE_GS();
  const std::string figs = shareddir() + "/corpus/figures";
  const int dpi = 100;
  struct figcase {
    const char* special;
    const char* file;
    double h, v;    // the DVI position, inches from the origin
    double ox, oy;  // the figure's point at that position
    double sx, sy;  // points on the page per point of the figure
    double dx, dy;  // the offsets, points
    bool turned;    // a quarter turn counter-clockwise
  } cases[] = {
      {"psfile=golfer.eps llx=7 lly=31 urx=577 ury=726 rwi=2000", "golfer.eps", 0, 4, 7, 31,
       200.0 / 570, 200.0 / 570, 0, 0, false},
      {"psfile=tiger.eps hscale=30 vscale=40", "tiger.eps", 0, 5, 0, 0, 0.3, 0.4, 0, 0, false},
      {"psfile=golfer.eps llx=7 lly=31 urx=577 ury=726 rwi=1500 rhi=1000", "golfer.eps", 1, 3, 7,
       31, 150.0 / 570, 100.0 / 695, 0, 0, false},
      {"PSfile=golfer.eps llx=7 lly=31 urx=577 ury=726 rwi=1500 angle=90", "golfer.eps", 3, 3, 7,
       31, 150.0 / 570, 150.0 / 570, 0, 0, true},
      {"psfile=golfer.eps hscale=25 vscale=25 hoffset=36 voffset=-72", "golfer.eps", 0, 3, 0, 0,
       0.25, 0.25, 36, -72, false},
  };
  std::string dir = maketempdir();
  for (const char* f : {"golfer.eps", "tiger.eps"})
    writefile(dir + "/" + f, readfile(figs + "/" + f));
  dvibuilder d;
  d.pre();
  int n = 0;
  for (auto& c : cases) {
    d.bop(++n);
    d.right(static_cast<int32_t>(c.h * inch));
    d.down(static_cast<int32_t>(c.v * inch));
    d.special(c.special);
    d.eop();
  }
  // The clipped figure: only its box shows, and all of it.
  d.bop(++n);
  d.right(inch);
  d.down(4 * inch);
  d.special("psfile=tiger.eps llx=100 lly=300 urx=300 ury=500 rwi=1000 clip");
  d.eop();
  runresult r = convert(dir, d, {}, dpi);
  ASSERT_EQ(r.status, 0) << r.err;
  gsresult g = gsrender({dir + "/out.ps"}, dpi);
  EXPECT_FALSE(g.errors) << g.log;
  ASSERT_EQ(g.pages.size(), static_cast<size_t>(n));
  double px = dpi / 72.0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const figcase& c = cases[i];
    SCOPED_TRACE(c.special);
    pointbox f = inkalone(dir + "/" + c.file, dpi);
    ASSERT_TRUE(f.ok) << f.log;
    // The position in pixels of the sheet, and the ink around it.
    double x = dpi * (1 + c.h) + c.dx * px, y = dpi * (1 + c.v) - c.dy * px;
    double left, right, top, bottom;
    if (!c.turned) {
      left = x + (f.left - c.ox) * c.sx * px;
      right = x + (f.right - c.ox) * c.sx * px;
      top = y - (f.top - c.oy) * c.sy * px;
      bottom = y - (f.bottom - c.oy) * c.sy * px;
    } else {
      left = x - (f.top - c.oy) * c.sy * px;
      right = x - (f.bottom - c.oy) * c.sy * px;
      top = y - (f.right - c.ox) * c.sx * px;
      bottom = y - (f.left - c.ox) * c.sx * px;
    }
    inkbox got = findink(g.pages[i]);
    ASSERT_TRUE(got.found);
    EXPECT_NEAR(got.x0, left, 2);
    EXPECT_NEAR(got.x1 + 1, right, 2);
    EXPECT_NEAR(got.y0, top, 2);
    EXPECT_NEAR(got.y1 + 1, bottom, 2);
  }
  // The box is 100 points square (rwi 100 points for 200 units), standing
  // on the DVI position: the tiger's grey fill covers it, nothing outside.
  const gspage& clipped = g.pages[n - 1];
  int x0 = 2 * dpi, y1 = 5 * dpi - 1, side = static_cast<int>(100 * px + 0.5);
  int w = clipped.width, h = clipped.height;
  EXPECT_EQ(nonwhite(clipped, 0, 0, w - 1, y1 - side - 1), 0);
  EXPECT_EQ(nonwhite(clipped, 0, y1 + 2, w - 1, h - 1), 0);
  EXPECT_EQ(nonwhite(clipped, 0, 0, x0 - 2, h - 1), 0);
  EXPECT_EQ(nonwhite(clipped, x0 + side + 1, 0, w - 1, h - 1), 0);
  // each edge of the box has the fill on it
  EXPECT_GT(nonwhite(clipped, x0, y1 - side + 1, x0 + 1, y1), side / 2);
  EXPECT_GT(nonwhite(clipped, x0 + side - 2, y1 - side + 1, x0 + side - 1, y1), side / 2);
  EXPECT_GT(nonwhite(clipped, x0, y1 - side + 1, x0 + side - 1, y1 - side + 2), side / 2);
  EXPECT_GT(nonwhite(clipped, x0, y1 - 1, x0 + side - 1, y1), side / 2);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Fonts of figures

// A figure that sets ABCD in the bitmap font it declares, on each of two
// pages; it also declares a font with a usage table that names no
// character, which no section can download.
struct layoutcase {
  const char* name;
  std::vector<std::string> options;
  size_t files, sections, pages;  // sections in each file
};
void PrintTo(const layoutcase& c, std::ostream* os) { *os << c.name; }

class figurefontlayouts : public ::testing::TestWithParam<layoutcase> {};

TEST_P(figurefontlayouts, FigureFindsItsFontsInEverySection) {
  REQUIRE_GS();
  const layoutcase& c = GetParam();
  std::string dir = maketempdir();
  writefile(dir + "/ff.eps",
            "%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 0 0 50 20\n"
            "%*Font: rm-lmr10 9.96264 9.96264 41:F0\n"
            "%*Font: rm-lmbx10 9.96264 9.96264 zz\n%%EndComments\n"
            "/rm-lmr10 findfont 9.96264 scalefont setfont 0 0 moveto (ABCD) show\n");
  dvibuilder d;
  d.pre();
  for (int k = 1; k <= 2; ++k) {
    d.bop(k);
    d.down(inch);
    d.special("psfile=ff.eps");
    d.eop();
  }
  const int dpi = 300;
  runresult r = convert(dir, d, c.options, dpi);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Bad syntax in included font usage table"), std::string::npos);
  runresult ls = runshell("cd '" + dir + "' && ls out.*");
  std::vector<std::string> files;
  for (size_t at = 0; at < ls.out.size();) {
    size_t end = ls.out.find('\n', at);
    files.push_back(dir + "/" + ls.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(files.size(), c.files);
  std::vector<gspage> pages;
  for (const std::string& f : files) {
    std::string ps = readfile(f);
    // Every section names the one font it defines for the figure, after
    // defining it; the font with nothing downloaded is left out.
    size_t body = ps.rfind("%%EndProcSet");  // after the prologue files
    ASSERT_NE(body, std::string::npos);
    size_t stores = 0;
    const std::string call = "/rm-lmr10 9.96264 /F";
    for (size_t at = body; (at = ps.find("fstore", at)) != std::string::npos; ++at) {
      ++stores;
      size_t from = ps.rfind(call, at);
      ASSERT_NE(from, std::string::npos);
      std::string id = ps.substr(from + call.size() - 2, 3);
      EXPECT_EQ(ps.substr(from + call.size() + 1, at - from - call.size() - 1), " 1 ");
      // the font named was defined before, in this section
      size_t defined = ps.rfind(id + " ", from);
      ASSERT_NE(defined, std::string::npos);
      EXPECT_LT(ps.find(" df", defined) - defined, 12u) << id;  // "/Fb 4 69 df"
      EXPECT_LT(ps.rfind("@start", from), defined);
    }
    EXPECT_EQ(stores, c.sections);
    EXPECT_EQ(ps.find("/rm-lmbx10"), std::string::npos);
    gsresult g = gsrender({f}, dpi);
    EXPECT_FALSE(g.errors) << g.log;
    EXPECT_EQ(g.log.find("ubstitut"), std::string::npos) << g.log;
    pages.insert(pages.end(), g.pages.begin(), g.pages.end());
  }
  ASSERT_EQ(pages.size(), c.pages);
  // The four glyphs on the baseline from the figure's origin, and the same
  // pixels on every page.
  inkbox first = findink(pages[0]);
  ASSERT_TRUE(first.found);
  EXPECT_NEAR(first.x0, dpi, 3);
  EXPECT_NEAR(first.y1, 2 * dpi - 1, 2);
  EXPECT_GT(first.x1 - first.x0, 100);  // four glyphs of about 30 pixels
  long ink = countink(pages[0]);
  for (size_t i = 1; i < pages.size(); ++i) {
    inkbox b = findink(pages[i]);
    EXPECT_EQ(b.x0, first.x0);
    EXPECT_EQ(b.x1, first.x1);
    EXPECT_EQ(b.y0, first.y0);
    EXPECT_EQ(b.y1, first.y1);
    EXPECT_EQ(countink(pages[i]), ink);
  }
}

INSTANTIATE_TEST_SUITE_P(
    layouts, figurefontlayouts,
    ::testing::Values(layoutcase{"onesection", {}, 1, 1, 2},
                      layoutcase{"sections", {"-S", "1"}, 1, 2, 2},
                      layoutcase{"sectionscollated", {"-S", "1", "-C", "2"}, 1, 4, 4},
                      layoutcase{"sectionfiles", {"-i", "-S", "1"}, 2, 1, 2}),
    [](const ::testing::TestParamInfo<layoutcase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Compressed and DOS EPS figures

// The bytes compressed as gzip writes them, one member per piece.
std::string gzipped(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& piece : pieces) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> buf(deflateBound(&z, piece.size()) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    deflateEnd(&z);
  }
  return out;
}

// The bytes compressed as bzip2 writes them, one stream per piece.
std::string bzipped(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& piece : pieces) {
    std::vector<char> buf(piece.size() + piece.size() / 100 + 700);
    unsigned n = static_cast<unsigned>(buf.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(buf.data(), &n, const_cast<char*>(piece.data()),
                                       static_cast<unsigned>(piece.size()), 9, 0, 0),
              BZ_OK);
    out.append(buf.data(), n);
  }
  return out;
}

// A DOS EPS file: the 30-byte header, the PostScript section, then a TIFF
// preview; the section's offset as given (its true place when 0).
std::string dosfile(const std::string& ps, uint32_t offset = 0) {
  std::string tiff = std::string("II*\0\x08\0\0\0", 8) + std::string(200, '\x5a');
  auto le = [](uint32_t v) {
    std::string b(4, 0);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (8 * i));
    return b;
  };
  uint32_t at = offset ? offset : 30;
  return "\xC5\xD0\xD3\xC6" + le(at) + le(static_cast<uint32_t>(ps.size())) + le(0) + le(0) +
         le(static_cast<uint32_t>(30 + ps.size())) + le(static_cast<uint32_t>(tiff.size())) +
         std::string("\xff\xff", 2) + ps + tiff;
}

// The same figure, plain, compressed (read through each of the backquoted
// commands that decompress) and in a DOS EPS file, each on a page of its
// own above a rule; then figures that stay empty: a command that is not a
// decompressor (it would remove a file), a damaged DOS header, a damaged
// compressed file.  Every page prints its rule; the figures print the same
// pixels; the leading comments of the compressed figure are read.
TEST(figurespages, CompressedAndDosFiguresPrintTheirPostScript) {
  REQUIRE_GS();
  std::string dir = maketempdir();
  const std::string fig =
      "%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 0 0 72 36\n%%EndComments\n"
      "newpath 0 0 moveto 72 0 lineto 36 36 lineto closepath fill\n"
      "newpath 10 30 moveto 60 30 lineto 1 setlinewidth stroke\n";
  writefile(dir + "/fig.eps", fig);
  // Only the compressed copy declares a font, so that its comments are
  // seen to be read; it comes in two members, split inside a line, as
  // concatenated gzip files do.
  std::string declared = fig;
  declared.insert(declared.find("%%EndComments"), "%*Font: rm-lmr10 9.96264 9.96264 41:F0\n");
  writefile(dir + "/fig.eps.gz", gzipped({declared.substr(0, 100), declared.substr(100)}));
  writefile(dir + "/fig.eps.bz2", bzipped({fig.substr(0, 50), fig.substr(50)}));
  writefile(dir + "/dos.eps", dosfile(fig));
  writefile(dir + "/dos.eps.gz", gzipped({dosfile(fig)}));
  writefile(dir + "/baddos.eps", dosfile(fig, 5000));
  std::string bad = gzipped({fig});
  bad[bad.size() / 2] ^= 0x55;
  writefile(dir + "/bad.eps.gz", bad);
  std::string badbz = bzipped({fig});
  badbz[badbz.size() / 2] ^= 0x55;
  writefile(dir + "/bad.eps.bz2", badbz);
  writefile(dir + "/x", "still here");
  const std::vector<std::string> specials = {
      "psfile=fig.eps",
      "psfile=\"`gunzip -c fig.eps.gz\"",
      "psfile=\"`zcat fig.eps.gz\"",
      "psfile=\"`gzip -dc fig.eps.gz\"",
      "psfile=\"`bunzip2 -c fig.eps.bz2\"",
      "psfile=\"`bzcat fig.eps.bz2\"",
      "psfile=\"`bzip2 -d -c fig.eps.bz2\"",
      "psfile=dos.eps",
      "psfile=\"`gunzip -c dos.eps.gz\"",
      "psfile=\"`rm -rf x\"",
      "psfile=baddos.eps",
      "psfile=\"`gunzip -c bad.eps.gz\"",
      "psfile=\"`bzcat bad.eps.bz2\"",
  };
  const size_t printed = 9;  // the pages whose figure prints
  dvibuilder d;
  d.pre();
  for (size_t i = 0; i < specials.size(); ++i) {
    d.bop(static_cast<int32_t>(i + 1));
    d.push();
    d.down(inch);
    d.special(specials[i]);
    d.pop();
    d.down(2 * inch);
    d.putrule(inch / 4, inch);
    d.eop();
  }
  runresult r = convert(dir, d, {}, 300);  // the sample font is made for it
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readfile(dir + "/x"), "still here");
  // one warning for each empty figure, and nothing else
  const std::string lines[] = {
      "zarvo: Figure command `rm -rf x` is not run; figure left empty\n",
      "zarvo: Bad DOS EPS header in figure file baddos.eps: its PostScript lies outside the "
      "file; continuing\n",
      "zarvo: Couldn't decompress figure file bad.eps.gz (",
      "zarvo: Couldn't decompress figure file bad.eps.bz2 (",
  };
  size_t at = 0;
  for (const std::string& l : lines) {
    at = r.err.find(l, at);
    ASSERT_NE(at, std::string::npos) << l << r.err;
  }
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;
  const int dpi = 100;
  std::string ps = readfile(dir + "/out.ps");
  // the compressed figure's comments were read: its font is stored for it
  EXPECT_NE(ps.find("fstore"), std::string::npos);
  EXPECT_EQ(ps.find("II*"), std::string::npos);  // no preview is copied
  gsresult g = gsrender({dir + "/out.ps"}, dpi);
  EXPECT_FALSE(g.errors) << g.log;
  ASSERT_EQ(g.pages.size(), specials.size());
  inkbox want = findink(g.pages[0], 0, 0, -1, 2 * dpi + 10);
  ASSERT_TRUE(want.found);
  EXPECT_NEAR(want.x0, dpi, 1);
  EXPECT_NEAR(want.y1, 2 * dpi - 1, 1);
  for (size_t i = 0; i < specials.size(); ++i) {
    SCOPED_TRACE(specials[i]);
    const gspage& p = g.pages[i];
    inkbox rule = findink(p, 0, 2 * dpi + 10, -1, -1);
    ASSERT_TRUE(rule.found);
    EXPECT_EQ(rule.y1, 3 * dpi - 1);
    if (i < printed) {
      EXPECT_TRUE(p.pix == g.pages[0].pix) << "not the plain figure's pixels";
    } else {
      EXPECT_FALSE(findink(p, 0, 0, -1, 2 * dpi + 10).found);
    }
  }
}

}  // namespace

namespace {

// A figure compressed by the old compress program (data/lines.eps.Z, made
// with "compress -b 12" from the text below: 4000 lines drawn from a
// linear congruential generator), which gunzip reads too: its codes widen
// from 9 to 12 bits along the file.  The copy holds the figure's text.
TEST(figurespages, CompressFilesAreReadThroughGunzip) {
  std::string text =
      "%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 0 0 200 100\n%%EndComments\n"
      "0.2 setlinewidth newpath 0 0 moveto\n";
  uint32_t x = 1;
  for (int i = 0; i < 4000; ++i) {
    x = (x * 1103515245u + 12345u) & 0x7fffffffu;
    uint32_t a = (x >> 16) % 200;
    x = (x * 1103515245u + 12345u) & 0x7fffffffu;
    uint32_t b = (x >> 16) % 100;
    text += std::to_string(a) + " " + std::to_string(b) + " lineto\n";
  }
  text += "stroke\n";
  std::string dir = maketempdir();
  writefile(dir + "/lines.eps.Z", readfile(ZARVO_SOURCE_DIR "/tests/specials/data/lines.eps.Z"));
  std::string cut = readfile(dir + "/lines.eps.Z");
  writefile(dir + "/notz.eps.Z", "\x1f\x9d\x91" + cut.substr(3));  // codes of 17 bits
  dvibuilder d;
  d.pre();
  d.bop(1);
  d.special("psfile=\"`gunzip -c lines.eps.Z\"");
  d.special("psfile=\"`zcat notz.eps.Z\"");
  d.eop();
  runresult r = convert(dir, d, {}, 300);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "zarvo: Couldn't decompress figure file notz.eps.Z (not in compress format); "
            "continuing\n");
  std::string ps = readfile(dir + "/out.ps");
  const std::string begin = "%%BeginDocument: gunzip -c lines.eps.Z\n";
  size_t at = ps.find(begin);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(ps.substr(at + begin.size(), text.size() + 14), text + "%%EndDocument\n");
}

}  // namespace
