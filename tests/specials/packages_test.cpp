// The PostScript interface that macro packages' literal code relies on,
// exercised by whole runs of the converter on documents that imitate what
// a drawing package, a package with its own prologue and a watermark
// package write (neutral names of our own throughout), rendered by
// Ghostscript with our prologues alone: no PostScript error, and every mark
// where the DVI file puts it, at two resolutions and magnified.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "gsrender.h"
#include "pkwriter.h"
#include "testutil.h"
#include "tfmwriter.h"

namespace {

const int32_t inch = 4736286;  // DVI units of the default preamble

// A font of one character, A: a black square of 12 pixels at 300 dpi (24
// at 600) standing on the baseline at its reference point, as wide as it
// advances.
void writeblockfont(const std::string& dir) {
  tfmdesc t;
  t.bc = t.ec = 'A';
  t.widths = {303121};  // 0.04 inch of a 10 point font, as a fix-word
  writetfm(dir + "/zqt.tfm", t);
  for (int res : {300, 600}) {
    int s = 12 * res / 300;
    pkdesc p;
    p.hppp = p.vppp = static_cast<int32_t>(res / 72.27 * 65536);
    pkglyph g;
    g.code = 'A';
    g.tfm = 303121;
    g.dx = s << 16;
    g.rows.assign(static_cast<size_t>(s), std::string(static_cast<size_t>(s), '*'));
    g.hoff = 0;
    g.voff = s - 1;
    p.glyphs = {g};
    runshell("mkdir -p '" + dir + "/" + std::to_string(res) + "dpi'");
    writepk(dir + "/" + std::to_string(res) + "dpi/zqt.pk", p);
  }
}

// The drawing package's literal header: procedures in SDict (B is bind
// def), and in userdict the pair that opens and closes a picture around
// @beginspecial and @endspecial; zqs and zqr go back to the page's pixels
// for material TeX typesets inside a picture, undoing normalscale with
// Resolution, VResolution, magscale and DVImag.
const char* const drawheader =
    "! /zqfill{fill}B /zqrect{a dup 0 rlineto exch 0 exch rlineto neg 0 rlineto closepath}B "
    "/zqw{setlinewidth}B "
    "/zqs{save zqpd 72 Resolution div 72 VResolution div neg scale magscale{1 DVImag div dup "
    "scale}if zqx neg zqy neg translate}B /zqr{zqsd restore}B "
    "userdict begin /zqo{zqsd /zqx currentpoint /zqy exch def def @beginspecial}B "
    "/zqc{newpath @endspecial zqpd}B "
    "/zqsd{globaldict /zqdelta /delta where {pop delta}{0}ifelse put}B "
    "/zqpd{/delta globaldict /zqdelta get def}B end";

// Hooks: a header file puts a mark into the bottom margin at every page's
// start and another at its end; a literal header chains a second start
// hook onto the first.  Marks are 9 points square, in the sheet's default
// coordinates, 36 points up, at 36 (first start hook), 72 (second) and 108
// points (end hook) across.  The header file runs at the top level, with
// userdict current, the literal header with SDict current: each defines its
// hooks only there.
const char* const hookfile =
    "%!\ncurrentdict userdict eq {\n"
    "/zqbox {gsave newpath moveto 9 0 rlineto 0 9 rlineto -9 0 rlineto closepath fill "
    "grestore} bind def\n"
    "userdict /bop-hook {36 36 zqbox} put\nuserdict /eop-hook {108 36 zqbox} put\n} if\n";
const char* const chainhook =
    "! currentdict SDict eq {userdict begin /zqbop0 /bop-hook load def "
    "/bop-hook {zqbop0 72 36 zqbox} def end} if";

// A header file that replaces the absolute move in TeXDict: once a page
// asks for it, every "a" also leaves a 4 pixel mark 8 pixels left of the
// point it moves to.
const char* const movefile =
    "%!\nTeXDict begin /zqolda /a load def\n"
    "/a {userdict /zqmark known {gsave 2 copy translate newpath -8 -2 moveto 4 0 rlineto 0 4 "
    "rlineto -4 0 rlineto closepath fill grestore} if zqolda} def\nend\n";

struct magcase {
  const char* name;
  int dpi;  // -D, and the rendering
  int mag;  // -x
};
void PrintTo(const magcase& c, std::ostream* os) { *os << c.name; }

class packagecode : public ::testing::TestWithParam<magcase> {};

TEST_P(packagecode, DrawingsTextAndHooksLandWhereTheDviPutsThem) {
  REQUIRE_GS();
  const magcase c = GetParam();
  std::string dir = maketempdir();
  writeblockfont(dir);
  writefile(dir + "/zqhooks.pro", hookfile);
  writefile(dir + "/zqmove.pro", movefile);

  dvibuilder d;
  d.pre(25400000, 473628672, c.mag);
  d.fntdef(0, 0, 655360, 655360, "zqt");
  // Page 1: a picture at (1, 2) inches: a rectangle and a text node,
  // then a character after it.
  d.bop(1);
  d.special("header=zqhooks.pro");
  d.special("header=zqmove.pro");
  d.special(drawheader);
  d.special(chainhook);
  d.fnt(0);
  d.push();
  d.right(inch);
  d.down(2 * inch);
  d.special("ps: ");
  d.special("ps::[begin] zqo");
  // 20 by 10 points from (10, 5) up and right, with header procedures
  d.special("ps:: 1 zqw 10 20 10 5 zqrect zqfill");
  // a 36 point square in unmagnified points, hanging from 40 points down
  d.special("ps:: gsave 1 DVImag div dup scale 36 36 0 -76 zqrect zqfill grestore");
  d.push();
  d.right(inch / 2);
  d.special("ps:: zqs");
  d.special("ps::[end]");
  d.setchar('A');
  // a figure frame of its own inside the picture, a quarter inch after the
  // character: 6 points square
  d.push();
  d.right(inch / 4);
  d.special("\" newpath 0 0 moveto 6 0 rlineto 0 6 rlineto -6 0 rlineto closepath fill");
  d.pop();
  d.special("ps::[begin]");
  d.special("ps:: zqr");
  d.pop();
  d.special("ps::[end] zqc");
  d.right(inch);
  d.setchar('A');
  d.pop();
  d.eop();
  // Page 2: normalscale in literal code at the point, and in a quoted
  // literal, whose frame is in points already.
  d.bop(2);
  d.push();
  d.right(inch);
  d.down(inch);
  d.special(
      "ps: gsave SDict begin normalscale end currentpoint translate newpath 0 0 moveto 18 0 "
      "rlineto 0 9 rlineto -18 0 rlineto closepath fill grestore");
  d.right(2 * inch);
  d.special("\" SDict begin normalscale end newpath 0 0 moveto 1 0 lineto 1 1 lineto 0 1 "
            "lineto closepath fill");
  d.pop();
  // Two characters turned a quarter round their start, as the graphics
  // package writes a rotated box, then a character after it.
  d.fnt(0);
  d.push();
  d.right(inch);
  d.down(2 * inch);
  d.special("ps: gsave currentpoint currentpoint translate -90 neg rotate neg exch neg exch "
            "translate");
  d.setchar('A');
  d.setchar('A');
  d.special("ps: currentpoint grestore moveto");
  d.right(inch / 4);
  d.setchar('A');
  d.pop();
  d.eop();
  // Page 3: text and a rule taken into a procedure and run twice, the
  // second time half an inch higher; then a character after the replaced
  // "a" is asked to mark its moves.
  d.bop(3);
  d.fnt(0);
  d.push();
  d.right(inch);
  d.down(2 * inch);
  d.special("ps: {");
  d.setchar('A');
  d.setchar('A');
  d.putrule(inch / 10, inch / 2);
  d.special("ps: } dup exec gsave 0 VResolution -2 div translate exec grestore");
  d.right(inch);
  d.setchar('A');
  d.pop();
  d.push();
  d.right(inch);
  d.down(3 * inch);
  d.special("ps: userdict /zqmark true put");
  d.setchar('A');
  d.pop();
  d.eop();

  ASSERT_TRUE(d.save(dir + "/doc.dvi"));
  std::vector<std::string> env = {"ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers;" + dir,
                                  "TEXCONFIG=" + dir,
                                  "HOME=" + dir,
                                  "PRINTER=",
                                  "TEXINPUTS=" + dir,
                                  "TEXFONTS=" + dir,
                                  "TEXPKS=" + dir + "/%ddpi/%f.%p"};
  runresult r = runzarvo({"-q", "-D", std::to_string(c.dpi), "-x", std::to_string(c.mag), "-o",
                          "out.ps", "doc.dvi"},
                         dir, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  gsresult g = gsrender({dir + "/out.ps"}, c.dpi);
  ASSERT_FALSE(g.errors) << g.log;
  ASSERT_EQ(g.pages.size(), 3u);

  const double D = c.dpi, m = c.mag / 1000.0;
  const double pt = D / 72 * m;  // device pixels per point of a picture
  const int s = static_cast<int>(12 * D * m / 300 + 0.5);  // the character's side
  auto X = [&](double inches) { return D + inches * D * m; };
  auto near = [&](const inkbox& b, double x0, double y0, double x1, double y1, double tol) {
    ASSERT_TRUE(b.found);
    EXPECT_NEAR(b.x0, x0, tol);
    EXPECT_NEAR(b.y0, y0, tol);
    EXPECT_NEAR(b.x1 + 1, x1, tol);
    EXPECT_NEAR(b.y1 + 1, y1, tol);
  };
  // A character whose reference point is at (x, y) inches from the origin.
  auto glyph = [&](const gspage& p, double x, double y) {
    SCOPED_TRACE("character at " + std::to_string(x) + "," + std::to_string(y));
    inkbox b = findink(p, static_cast<int>(X(x)) - 3, static_cast<int>(X(y)) - 2 * s,
                       static_cast<int>(X(x)) + 2 * s, static_cast<int>(X(y)) + s / 2);
    near(b, X(x), X(y) - s, X(x) + s, X(y), 2);
  };
  // The hooks' marks on every page, 9 points square, in unmagnified points.
  for (size_t i = 0; i < g.pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const gspage& p = g.pages[i];
    double u = D / 72;
    for (int x : {36, 72, 108}) {
      SCOPED_TRACE("hook mark at " + std::to_string(x));
      inkbox b = findink(p, static_cast<int>((x - 9) * u), static_cast<int>(p.height - 54 * u),
                         static_cast<int>((x + 18) * u), p.height - 1);
      near(b, x * u, p.height - 45 * u, (x + 9) * u, p.height - 36 * u, 2);
    }
  }
  {
    SCOPED_TRACE("page 1");
    const gspage& p = g.pages[0];
    double x0 = X(1), y0 = X(2);
    inkbox rect = findink(p, static_cast<int>(x0 + 5 * pt), static_cast<int>(y0 - 20 * pt),
                          static_cast<int>(x0 + 35 * pt), static_cast<int>(y0 - 2 * pt));
    near(rect, x0 + 10 * pt, y0 - 15 * pt, x0 + 30 * pt, y0 - 5 * pt, 2);
    // 36 points square in unmagnified points, from 40 to 76 of them down
    double u = D / 72;
    inkbox square = findink(p, static_cast<int>(x0 - 10), static_cast<int>(y0 + 20 * u),
                            static_cast<int>(x0 + D), static_cast<int>(y0 + 90 * u));
    near(square, x0, y0 + 40 * u, x0 + D / 2, y0 + 76 * u, 2);
    glyph(p, 1.5, 2);
    inkbox inner = findink(p, static_cast<int>(X(1.79) - 5), static_cast<int>(X(2) - 10 * pt),
                           static_cast<int>(X(1.79) + 10 * pt), static_cast<int>(X(2) + 5));
    near(inner, X(1.79), X(2) - 6 * pt, X(1.79) + 6 * pt, X(2), 2);
    glyph(p, 2, 2);
  }
  {
    SCOPED_TRACE("page 2");
    const gspage& p = g.pages[1];
    inkbox lit = findink(p, static_cast<int>(X(1) - 10), static_cast<int>(X(1) - 20 * pt),
                         static_cast<int>(X(1) + 30 * pt), static_cast<int>(X(1) + 10));
    near(lit, X(1), X(1) - 9 * pt, X(1) + 18 * pt, X(1), 2);
    // a unit square scaled twice: points to pixels to pixels squared, y
    // down again
    double side = pt * pt;
    inkbox q = findink(p, static_cast<int>(X(3) - 10), static_cast<int>(X(1) - 10),
                       static_cast<int>(X(3) + side + 10), static_cast<int>(X(1) + side + 10));
    near(q, X(3), X(1), X(3) + side, X(1) + side, 2);
    // turned: the characters run down from their start
    inkbox turned = findink(p, static_cast<int>(X(1) - 3), static_cast<int>(X(2) - s),
                            static_cast<int>(X(1) + 2 * s), static_cast<int>(X(2) + 3 * s));
    near(turned, X(1), X(2), X(1) + s, X(2) + 2 * s, 2);
    glyph(p, 1.33, 2);
  }
  {
    SCOPED_TRACE("page 3");
    const gspage& p = g.pages[2];
    // twice: two characters and the rule (a tenth of an inch high, half an
    // inch wide, after them), the copy half an inch higher (unmagnified)
    for (double up : {0.0, D / 2}) {
      SCOPED_TRACE("copy " + std::to_string(up));
      double y = X(2) - up;
      inkbox b = findink(p, static_cast<int>(X(1) - 10), static_cast<int>(y - D * m / 10 - 10),
                         static_cast<int>(X(1) + 2 * s + D * m / 2 + 10),
                         static_cast<int>(y + 4));
      near(b, X(1), y - D * m / 10, X(1) + 2 * s + D * m / 2, y, 2);
      EXPECT_NEAR(countink(p, b.x0, b.y0, b.x1, b.y1),
                  2.0 * s * s + (D * m / 10) * (D * m / 2), 4 * s + D * m);
    }
    glyph(p, 2.08, 2);
    // the replaced move marks the point of the last character only
    glyph(p, 1, 3);
    inkbox mark = findink(p, static_cast<int>(X(1) - 20), static_cast<int>(X(3) - 10),
                          static_cast<int>(X(1) - 1), static_cast<int>(X(3) + 10));
    near(mark, X(1) - 8, X(3) - 2, X(1) - 4, X(3) + 2, 1);
    EXPECT_FALSE(findink(p, static_cast<int>(X(1) - 20), static_cast<int>(X(2) - D),
                         static_cast<int>(X(1) - 3), static_cast<int>(X(2) + 10))
                     .found);
  }
}

INSTANTIATE_TEST_SUITE_P(resolutions, packagecode,
                         ::testing::Values(magcase{"dpi300", 300, 1000},
                                           magcase{"dpi600", 600, 1000},
                                           magcase{"dpi300mag2000", 300, 2000}),
                         [](const ::testing::TestParamInfo<magcase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
