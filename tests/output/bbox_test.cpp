// Encapsulated output (-E): the bounding box of the page's marks, the EPSF
// header, files that Ghostscript and an including document accept, and the
// documents that cannot be encapsulated.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "gsrender.h"
#include "pkwriter.h"
#include "testutil.h"
#include "tfmwriter.h"
#include "vfwriter.h"

namespace {

const int32_t inch = 4736286;        // in DVI units (scaled points), a hair under
const int32_t tenpoint = 10 << 16;
const std::string staged = ZARVO_BUILD_DIR "/share/zarvo/drives/c/emtex/ps";

// n pixels at 300 dpi as a fix-word of a 10pt font.
int32_t px(int n) { return static_cast<int32_t>(n * 72.27 / 300 / 10 * 1048576); }

struct boxed {
  runresult run;
  std::string ps;
  std::string box;    // the %%BoundingBox line's numbers
};

class epsftest : public ::testing::Test {
 protected:
  std::string dir = maketempdir();
  boxed convert(dvibuilder& b, std::vector<std::string> options = {},
                std::vector<std::string> env = {}) {
    b.post();
    EXPECT_TRUE(b.save(dir + "/doc.dvi"));
    std::vector<std::string> args = {"-q", "-M", "-E", "-o", "out.ps"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("doc.dvi");
    std::vector<std::string> e = {"TEXFONTS=" + dir, "VFFONTS=" + dir, "TEXPKS=" + dir + "/%f.%dpk",
                                  "TEXCONFIG=" + dir, "HOME=" + dir, "PRINTER=",
                                  "ZARVOHEADERS=" + staged + ";" + dir};
    e.insert(e.end(), env.begin(), env.end());
    boxed r;
    r.run = runzarvo(args, dir, e);
    r.ps = readfile(dir + "/out.ps");
    size_t at = r.ps.find("%%BoundingBox: ");
    if (at != std::string::npos) r.box = r.ps.substr(at + 15, r.ps.find('\n', at) - at - 15);
    return r;
  }
  // "sl": character 65 of width 5pt, height 7pt and depth 4pt at 10pt
  // (66 is not in the file), slanted by `slant` when it has one.
  void slantedfont(bool hasslant, int32_t slant) {
    tfmdesc t;
    t.bc = t.ec = 65;
    t.widths = {1 << 19};
    t.heights = {static_cast<int32_t>(0.7 * 1048576)};
    t.depths = {static_cast<int32_t>(0.4 * 1048576)};
    t.hasslant = hasslant;
    t.slant = slant;
    ASSERT_TRUE(writetfm(dir + "/sl.tfm", t));
  }
  // "bx": character 65 a black block 30 pixels wide, 30 above the baseline
  // and 10 below, its TFM box the same; "vx" a virtual font whose 65 is it.
  void blockfonts() {
    tfmdesc t;
    t.bc = t.ec = 65;
    t.widths = {px(30)};
    t.heights = {px(30)};
    t.depths = {px(10)};
    ASSERT_TRUE(writetfm(dir + "/bx.tfm", t));
    ASSERT_TRUE(writetfm(dir + "/vx.tfm", t));
    pkdesc p;
    pkglyph g;
    g.code = 65;
    g.tfm = px(30);
    g.dx = 30 << 16;
    g.rows = std::vector<std::string>(40, std::string(30, '*'));
    g.voff = 30;
    p.glyphs = {g};
    ASSERT_TRUE(writepk(dir + "/bx.300pk", p));
    vfdesc v;
    v.fonts = {vflocal{.number = 0, .name = "bx"}};
    v.chars = {vfchar{.code = 65, .tfm = px(30), .dvi = {65}}};
    ASSERT_TRUE(writevf(dir + "/vx.vf", v));
  }
};

dvibuilder page() {
  dvibuilder b;
  b.pre();
  b.bop();
  return b;
}

TEST_F(epsftest, BoxesOfThePartsExamples) {
  slantedfont(false, 0);
  struct {
    const char* name;
    void (*body)(dvibuilder&);
    const char* box;
  } cases[] = {
      {"empty page", [](dvibuilder&) {}, "72 72 72 72"},
      {"only specials", [](dvibuilder& b) { b.special("ps: 0 0 moveto"); b.special("color push Red"); },
       "72 72 72 72"},
      {"a one-inch rule at the origin", [](dvibuilder& b) { b.putrule(inch, inch); }, "71 719 145 793"},
      {"a rule without width", [](dvibuilder& b) { b.putrule(inch, 0); }, "72 72 72 72"},
      {"a character: its width, height and depth",
       [](dvibuilder& b) {
         b.fntdef(3, 0, tenpoint, tenpoint, "sl");
         b.fnt(3);
         b.setchar(65);
       },
       "71 715 78 728"},
      {"a character the TFM file lacks counts as its point",
       [](dvibuilder& b) {
         b.fntdef(3, 0, tenpoint, tenpoint, "sl");
         b.fnt(3);
         b.putchar(65);
         b.right(2 * inch);
         b.setchar(66);
       },
       "71 715 217 728"},
      {"pushed and popped positions, a font numbered past 255",
       [](dvibuilder& b) {
         b.fntdef(300, 0, tenpoint, tenpoint, "sl");
         b.fnt(300);
         b.push();
         b.right(inch);
         b.down(inch);
         b.pop();
         b.setchar(65);
       },
       "71 715 78 728"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    dvibuilder b = page();
    c.body(b);
    b.eop();
    boxed r = convert(b);
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.box, c.box);
    EXPECT_EQ(r.ps.substr(0, 24), "%!PS-Adobe-2.0 EPSF-2.0\n");
    EXPECT_EQ(r.ps.find("%%Pages:"), std::string::npos);
    EXPECT_EQ(r.ps.find("%%Page:"), std::string::npos);
    EXPECT_EQ(r.run.err.find("EPSF"), std::string::npos) << r.run.err;
  }
}

TEST_F(epsftest, SlantWidensByHeightToTheRightAndByDepthToTheLeft) {
  slantedfont(true, 1 << 19);
  dvibuilder b = page();
  b.fntdef(3, 0, tenpoint, tenpoint, "sl");
  b.fnt(3);
  b.setchar(65);
  b.eop();
  boxed r = convert(b);
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  // Half the depth (2pt) to the left, half the height (3.5pt) to the right.
  EXPECT_EQ(r.box, "69 715 81 728");
}

struct inkpoints {
  double left, bottom, right, top;
};

inkpoints parsebox(const std::string& box) {
  inkpoints p{};
  std::sscanf(box.c_str(), "%lf %lf %lf %lf", &p.left, &p.bottom, &p.right, &p.top);
  return p;
}

// The box holds the ink with a margin of one point, within `slack` points
// for what the font's TFM box does not tell about its glyph's shape.
void expectencloses(const std::string& file, const std::string& box, double slack) {
  pointbox ink = inkalone(file, 300);
  ASSERT_TRUE(ink.ok) << ink.log;
  inkpoints b = parsebox(box);
  double pixel = 72.0 / 300;
  double lo = 1 - 0.5 - pixel, hi = 1 + 0.5 + pixel + slack;   // the box is rounded to whole points
  EXPECT_GE(ink.left - b.left, lo) << box;
  EXPECT_LE(ink.left - b.left, hi) << box;
  EXPECT_GE(b.right - ink.right, lo) << box;
  EXPECT_LE(b.right - ink.right, hi) << box;
  EXPECT_GE(ink.bottom - b.bottom, lo) << box;
  EXPECT_LE(ink.bottom - b.bottom, hi) << box;
  EXPECT_GE(b.top - ink.top, lo) << box;
  EXPECT_LE(b.top - ink.top, hi) << box;
}

TEST_F(epsftest, BoxEnclosesTheRenderedMarksOfBitmapAndVirtualFonts) {
  REQUIRE_GS();
  blockfonts();
  for (const char* font : {"bx", "vx"}) {
    SCOPED_TRACE(font);
    dvibuilder b = page();
    b.down(2 * inch);
    b.right(inch);
    b.fntdef(0, 0, tenpoint, tenpoint, font);
    b.fnt(0);
    b.setchar(65);
    b.right(inch / 2);
    b.setchar(65);
    b.down(inch);
    b.setrule(inch / 10, inch / 2);
    b.eop();
    boxed r = convert(b);
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    expectencloses(dir + "/out.ps", r.box, 0);
  }
}

TEST_F(epsftest, GhostscriptCropsToTheBoxAndAnotherDocumentIncludesIt) {
  REQUIRE_GS();
  blockfonts();
  dvibuilder b = page();
  b.down(inch);
  b.fntdef(0, 0, tenpoint, tenpoint, "bx");
  b.fnt(0);
  b.setchar(65);
  b.putrule(inch / 2, inch);
  b.eop();
  boxed r = convert(b);
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  inkpoints box = parsebox(r.box);
  // Cropped to its box, the page holds its ink with a point to spare.
  runresult crop = runshell("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=bbox '" + dir +
                            "/out.ps' 2>&1");
  ASSERT_EQ(crop.status, 0) << crop.out;
  ASSERT_EQ(crop.out.find("Error"), std::string::npos) << crop.out;
  double x0, y0, x1, y1;
  ASSERT_EQ(std::sscanf(crop.out.c_str(), "%%%%BoundingBox: %lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4)
      << crop.out;
  EXPECT_GE(x0, 0);
  EXPECT_GE(y0, 0);
  EXPECT_LE(x1, box.right - box.left);
  EXPECT_LE(y1, box.top - box.bottom);
  EXPECT_GT(x1 - x0, box.right - box.left - 3);
  EXPECT_GT(y1 - y0, box.top - box.bottom - 3);

  // Included with psfile at 3 inches down and 2 across: the figure's ink
  // keeps its size, its box's lower left corner at that point.
  std::rename((dir + "/out.ps").c_str(), (dir + "/fig.eps").c_str());
  pointbox alone = inkalone(dir + "/fig.eps", 300);
  ASSERT_TRUE(alone.ok) << alone.log;
  dvibuilder d;
  d.pre();
  d.bop();
  d.down(3 * inch);
  d.right(2 * inch);
  char keywords[160];
  std::snprintf(keywords, sizeof keywords, "psfile=fig.eps llx=%g lly=%g urx=%g ury=%g", box.left, box.bottom,
                box.right, box.top);
  d.special(keywords);
  d.eop();
  d.post();
  ASSERT_TRUE(d.save(dir + "/host.dvi"));
  runresult host = runzarvo({"-q", "-M", "-o", "host.ps", "host.dvi"}, dir,
                            {"TEXFONTS=" + dir, "TEXPKS=" + dir + "/%f.%dpk", "TEXCONFIG=" + dir,
                             "HOME=" + dir, "PRINTER=", "TEXINPUTS=" + dir,
                             "ZARVOHEADERS=" + staged});
  ASSERT_EQ(host.status, 0) << host.err;
  pointbox placed = inkalone(dir + "/host.ps", 300);
  ASSERT_TRUE(placed.ok) << placed.log;
  double pixel = 72.0 / 300 + 0.01;
  EXPECT_NEAR(placed.right - placed.left, alone.right - alone.left, 2 * pixel);
  EXPECT_NEAR(placed.top - placed.bottom, alone.top - alone.bottom, 2 * pixel);
  // The TeX point 2 inches across and 3 down lies at 216 and 792 - 288 = 504.
  EXPECT_NEAR(placed.left - 216, alone.left - box.left, 2 * pixel);
  EXPECT_NEAR(placed.bottom - 504, alone.bottom - box.bottom, 2 * pixel);
}

TEST_F(epsftest, RepeatedOrSeveralPagesAreNotEncapsulated) {
  struct {
    const char* name;
    std::vector<std::string> options;
    int pages;
  } cases[] = {
      {"collated copies of a one-page document", {"-C", "2"}, 1},
      {"page copies", {"-b", "2"}, 1},
      {"two pages", {}, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    dvibuilder b = page();
    b.putrule(inch, inch);
    b.eop();
    for (int i = 1; i < c.pages; ++i) {
      b.bop();
      b.eop();
    }
    boxed r = convert(b, c.options);
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.run.err, "zarvo: Can't make it EPSF, sorry\n");
    EXPECT_EQ(r.ps.substr(0, 15), "%!PS-Adobe-2.0\n");
    EXPECT_EQ(r.box, "0 0 612 792");
    EXPECT_NE(r.ps.find("%%Pages: 2\n"), std::string::npos);
  }
}

TEST_F(epsftest, MalformedMetricsAreFatalWithAMessage) {
  tfmdesc t;
  t.bc = t.ec = 65;
  t.widths = {1 << 19};
  t.heights = {1 << 19};
  std::vector<uint8_t> good = maketfm(t);
  std::vector<uint8_t> cut(good.begin(), good.begin() + 30);
  std::vector<uint8_t> badindex = good;
  badindex[24 + 8 + 1] = 0xF0;    // height index 15 of a table of 2
  std::vector<uint8_t> badrange = good;
  badrange[6] = 1;                 // ec 321
  struct {
    const char* name;
    std::vector<uint8_t> tfm;
    const char* text;
  } cases[] = {
      {"cut short", cut, "zarvo: ! Bad TFM file sl.tfm: unexpected end of file\n"},
      {"height index past the table", badindex,
       "zarvo: ! Bad TFM file sl.tfm: height or depth index out of range\n"},
      {"codes past 255", badrange, "zarvo: ! Bad TFM file sl.tfm: character codes out of range\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writebytes(dir + "/sl.tfm", c.tfm));
    // A bitmap font: its TFM file is first read for the box.
    pkdesc p;
    pkglyph g;
    g.code = 65;
    g.tfm = 1 << 19;
    g.rows = {"*"};
    p.glyphs = {g};
    ASSERT_TRUE(writepk(dir + "/sl.300pk", p));
    dvibuilder b = page();
    b.fntdef(0, 0, tenpoint, tenpoint, "sl");
    b.fnt(0);
    b.setchar(65);
    b.eop();
    boxed r = convert(b);
    EXPECT_EQ(r.run.status, 1);
    EXPECT_NE(r.run.err.find(c.text), std::string::npos) << r.run.err;
  }
}

}  // namespace
