// The corpus's drawings end to end: pages with pic pictures, tbl tables,
// GNU pic's own tpic specials and em: lines, converted by the built program
// and rendered by Ghostscript, against the reference rendering of the same
// DVI page; and the em:graph pictures, which the reference renderer does not
// draw, checked pixel by pixel against the pictures themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "gsrender.h"
#include "pagecompare.h"
#include "testutil.h"

namespace {


// The corpus run with the run's own directory first on the figure path,
// where the tests write pictures of their own.
std::vector<std::string> drawenv(const std::string& dir) {
  std::vector<std::string> env = corpusenv(dir);
  env.push_back("TEXINPUTS=" + dir + ";" + corpus() + "/images;" + corpus() + "/figures;.");
  return env;
}

// Every character at its rounded exact place (-e 0), as the reference
// renderer places them; the corpus's PK sizes as the last-resort list.
runresult convert(const std::string& dir, const std::string& dvipath, int dpi) {
  writefile(dir + "/config.ps", "R 300 329 360 600\n");
  return runzarvo({"-q", "-D", std::to_string(dpi), "-e", "0", "-o", "out.ps", dvipath}, dir,
                  drawenv(dir));
}

struct drawcase {
  const char* dvi;
  std::vector<int> pages;
  bool mend;  // stroke widths put back into the reference (see mendwidths.py)
  int rows;   // compare only the top rows (0: the whole page)
  // a page's own recorded figure, and why (see pagecheck)
  double inklimit = 0;
  const char* why = nullptr;
  bool bitmap = true;  // best at the bitmap fonts' shift (see pagecheck)
};

void PrintTo(const drawcase& c, std::ostream* os) { *os << c.dvi; }

class drawpages : public ::testing::TestWithParam<drawcase> {};

TEST_P(drawpages, AgreeWithReferenceRendering) {
  REQUIRE_RENDERING();
  const drawcase& c = GetParam();
  std::string dir = maketempdir();
  runresult r = convert(dir, corpus() + "/dvi/" + c.dvi, 300);
  ASSERT_EQ(r.status, 0) << r.err;
  for (int page : c.pages)
    expectpage({.dvi = corpus() + "/dvi/" + c.dvi,
                .ps = dir + "/out.ps",
                .page = page,
                .bitmap = c.bitmap,
                .inklimit = c.inklimit,
                .why = c.why,
                .mendwidths = c.mend,
                .rows = c.rows});
}

// The reference's stroke widths are mended on every page (see
// mendwidths.py).  Pen widths are whole pixels here (a tpic pen of 6
// milli-inches is 1 pixel at 300 dpi, where the reference strokes 1.8), so
// pages with many thin lines differ more than text does: those pages have
// their figures recorded.
// Left out, because the reference draws them wrong: pic.dvi pages with
// rounded corners and partial arcs (9, 15, 31), which dvisvgm 3.0.3 draws at
// other angles whenever an arc does not start at 0 ("ar 0 0 500 500 -0.5 0"
// becomes the arc from 0.5 to 1 radian; groff's own PostScript output draws
// these pictures as we do), and page 23, whose 9pt code listing also comes
// from a scaled PK size.
// emspecial.dvi: the em: lines above its pictures, which the reference
// renderer does not draw.  Its lines, placed exactly as the reference
// places them, carry most of its ink: it agrees best unshifted.
const char* const thinpens = "pen widths in whole pixels";
INSTANTIATE_TEST_SUITE_P(
    drawings, drawpages,
    ::testing::Values(drawcase{"pic.dvi", {2, 7, 29}, true, 0},
                      drawcase{"pic.dvi", {19}, true, 0, 12, thinpens},        // clean 10.5
                      drawcase{"pic.dvi", {12}, true, 0, 28, thinpens},        // clean 26.5
                      drawcase{"pic.dvi", {16}, true, 0, 13, thinpens},        // clean 11.6
                      drawcase{"tpic.dvi", {1}, true, 0, 23, thinpens},        // clean 21.1
                      drawcase{"tpic.dvi", {2}, true, 0},
                      drawcase{"tables.dvi", {1}, true, 0, 22, thinpens},      // clean 20.6
                      drawcase{"emspecial.dvi", {1}, true, 1950, 15,  // clean 13.8
                               "em: line widths in whole pixels", false}),
                         [](const ::testing::TestParamInfo<drawcase>& info) {
                           std::string n = info.param.dvi;
                           return n.substr(0, n.find('.')) + "_p" +
                                  std::to_string(info.param.pages.front());
                         });

// ---------------------------------------------------------------------------
// em:graph pictures, pixel by pixel

// A picture as pixels white or not (white only where red, green and blue
// are all 255), read from a PNG through Python.
struct bitmap {
  int width = 0, height = 0;
  std::vector<bool> white;
  bool at(int x, int y) const { return white[static_cast<size_t>(y) * width + x]; }
};

bitmap readpicture(const std::string& png, const std::string& dir) {
  bitmap b;
  std::string ppm = dir + "/picture.ppm";
  runresult r = runshell("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + png +
                         "').convert('RGB').save('" + ppm + "', 'PPM')\"");
  gspage p;
  if (r.status != 0 || !readpgm(ppm, p)) return b;
  b.width = p.width;
  b.height = p.height;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      gscolor c = p.color(x, y);
      b.white.push_back(c.r == 255 && c.g == 255 && c.b == 255);
    }
  return b;
}

// Where the picture's top-left pixel must be and how big it prints, and
// what it must show.
struct placed {
  int page;
  int x, y, w, h;
  const char* name;
  const char* reference;  // under corpus/images
  bool inverted;
};

// Checks that the w x h dots at (x, y) show the picture scaled by whole
// dots, and that nothing is drawn in the ring of dots around them.
void expectpicture(const gspage& p, const placed& c, const bitmap& b) {
  SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
  ASSERT_GT(b.width, 0);
  long wrong = 0;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      bool white = b.at(x * b.width / c.w, y * b.height / c.h) != c.inverted;
      if (p.ink(c.x + x, c.y + y) == white) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << "of " << c.w * c.h << " dots";
  EXPECT_EQ(countink(p, c.x - 1, c.y - 1, c.x + c.w, c.y - 1), 0) << "above";
  EXPECT_EQ(countink(p, c.x - 1, c.y + c.h, c.x + c.w, c.y + c.h), 0) << "below";
  EXPECT_EQ(countink(p, c.x - 1, c.y, c.x - 1, c.y + c.h - 1), 0) << "left";
  EXPECT_EQ(countink(p, c.x + c.w, c.y, c.x + c.w, c.y + c.h - 1), 0) << "right";
}

// The DVI position of a grodvi file (57816 units an inch, origin 1in from
// the corner) in pixels at 300 dpi.
int pixel(long dviunits) { return 300 + static_cast<int>((dviunits * 300 + 28908) / 57816); }

gsresult renderdocument(const std::string& dir) {
  return gsrender({dir + "/out.ps"}, 300, 595, 842);
}

TEST(empictures, CorpusPicturesPrintAtTheirPlaceAndSize) {
  REQUIRE_SHARED();
  REQUIRE_TOOLS("gs", "python3:PIL");
  std::string dir = maketempdir();
  runresult r = convert(dir, corpus() + "/dvi/emspecial.dvi", 300);
  ASSERT_EQ(r.status, 0) << r.err;
  gsresult g = renderdocument(dir);
  ASSERT_FALSE(g.errors) << g.log;
  ASSERT_EQ(g.pages.size(), 3u);
  const char* bw = "bw-reference.png";
  const char* colour = "colour-reference.png";
  // Each picture at one dot per pixel, then at 1in x 0.5in (300 x 150 dots).
  // bw1-im.pcx prints white on black: its palette makes entry 1, which its
  // frame and triangle use, white.
  struct {
    int page;
    long v;
    const char* name;
    const char* reference;
    int w, h;
    bool inverted;
  } rows[] = {
      {1, 331953, "bw1-im.pcx", bw, 100, 50, true},
      {1, 388804, "bw1-nb.pcx", bw, 100, 50, false},
      {1, 445655, "c16-nb.pcx", colour, 100, 50, false},
      {1, 502506, "c256-im.pcx", colour, 100, 50, false},
      {2, 19272, "c256-nb.pcx", colour, 100, 50, false},
      {2, 76123, "bw1-nb.bmp", bw, 100, 50, false},
      {2, 132974, "c4-nb.bmp", colour, 100, 50, false},
      {2, 189825, "c4-im.bmp", colour, 100, 50, false},
      {2, 246676, "c8-nb.bmp", colour, 100, 50, false},
      {2, 303527, "rgb24-nb.bmp", colour, 100, 50, false},
      {2, 360378, "rgb24-im.bmp", colour, 100, 50, false},
      {2, 417229, "narrow10.bmp", "narrow-reference.png", 10, 6, false},
  };
  for (auto& row : rows) {
    bitmap b = readpicture(corpus() + "/images/" + row.reference, dir);
    const gspage& p = g.pages[row.page - 1];
    expectpicture(
        p, {row.page, pixel(0), pixel(row.v), row.w, row.h, row.name, row.reference, row.inverted},
        b);
    expectpicture(
        p, {row.page, pixel(57816), pixel(row.v), 300, 150, row.name, row.reference, row.inverted},
        b);
  }
  // 72bp x 36bp is 1in x 0.5in again; 3cm x 15mm is 354.3 x 177.2 dots.
  expectpicture(g.pages[1],
                {2, pixel(80942), pixel(474080), 300, 150, "rgb24-nb.bmp", colour, false},
                readpicture(corpus() + "/images/" + colour, dir));
  inkbox cm =
      findink(g.pages[1], pixel(0) - 5, pixel(474080) - 5, pixel(80942) - 20, pixel(474080) + 200);
  EXPECT_EQ(cm.x0, pixel(0));
  EXPECT_EQ(cm.y0, pixel(474080));
  EXPECT_NEAR(cm.x1 - cm.x0 + 1, 354.3, 1);
  EXPECT_NEAR(cm.y1 - cm.y0 + 1, 177.2, 1);
  // Page 3: "both" finds both.pcx (a copy of bw1-nb.pcx) before both.bmp.
  expectpicture(g.pages[2], {3, pixel(0), pixel(19272), 100, 50, "both", bw, false},
                readpicture(corpus() + "/images/" + bw, dir));
}

TEST(empictures, EdgeCasesOfTheCorpus) {
  REQUIRE_SHARED();
  REQUIRE_TOOLS("gs", "python3:PIL");
  std::string dir = maketempdir();
  runresult r = convert(dir, corpus() + "/dvi/emedge.dvi", 300);
  ASSERT_EQ(r.status, 0) << r.err;
  // The document asks for its paper size, which no configured paper has
  // here (the run reads no configuration).
  EXPECT_EQ(r.err,
            "zarvo: no match for special paper size found; using default\n"
            "em graph: BMP Compressed Files Not Implemented\n"
            "em graph: Unable to Open File missing.pcx\n"
            "zarvo: em graph: BOTH.PCX: File not found\n"
            "em graph: no file given\n"
            "zarvo: Unknown em: special width\n"
            "zarvo: Unknown em: command (em:frobnicate 1 2) in \\special will be ignored\n");
  gsresult g = renderdocument(dir);
  ASSERT_FALSE(g.errors) << g.log;
  ASSERT_EQ(g.pages.size(), 1u);
  bitmap colour = readpicture(corpus() + "/images/colour-reference.png", dir);
  // 8 bits in three planes as red, green and blue; a BMP with a 124-byte
  // information header read by its header's sizes.
  expectpicture(g.pages[0], {1, pixel(0), pixel(31798), 100, 50, "rgb24-im.pcx", "", false},
                colour);
  expectpicture(g.pages[0], {1, pixel(0), pixel(122374), 100, 50, "c4-v5.bmp", "", false}, colour);
  // The refused and missing pictures leave their places blank.
  EXPECT_EQ(countink(g.pages[0], pixel(0), pixel(77086), pixel(0) + 200, pixel(77086) + 60), 0);
  EXPECT_EQ(countink(g.pages[0], pixel(0), pixel(167662), pixel(0) + 200, pixel(167662) + 60), 0);
}

// MSP files, which no tool of the corpus writes, made here from the
// black-and-white picture: version 1 rows as they are, version 2 rows as
// runs and plain bytes.
std::string mspfile(const bitmap& b, int version) {
  int n = (b.width + 7) / 8;
  std::vector<std::string> rows;
  for (int y = 0; y < b.height; ++y) {
    std::string row(n, '\xff');
    for (int x = 0; x < b.width; ++x)
      if (!b.at(x, y)) row[x / 8] = static_cast<char>(row[x / 8] & ~(0x80 >> (x % 8)));
    if (version == 2) {
      // a run of the first byte, then the rest as they are
      row = std::string("\0\x01", 2) + row[0] + static_cast<char>(n - 1) + row.substr(1);
    }
    rows.push_back(row);
  }
  std::string f(32, '\0');
  f.replace(0, 4, version == 1 ? "DanM" : "LinS");
  f[4] = static_cast<char>(b.width);
  f[6] = static_cast<char>(b.height);
  if (version == 2)
    for (auto& r : rows) f += std::string{static_cast<char>(r.size()), '\0'};
  for (auto& r : rows) f += r;
  return f;
}

// A picture asked for at 2in x 1in covers exactly 600 x 300 dots at 300 dpi.
TEST(empictures, RequestedSizeIsCoveredExactly) {
  REQUIRE_SHARED();
  REQUIRE_TOOLS("gs", "python3:PIL");
  std::string dir = maketempdir();
  bitmap bw = readpicture(corpus() + "/images/bw-reference.png", dir);
  bitmap colour = readpicture(corpus() + "/images/colour-reference.png", dir);
  ASSERT_EQ(bw.width, 100);
  writefile(dir + "/one.msp", mspfile(bw, 1));
  writefile(dir + "/two.msp", mspfile(bw, 2));
  // TeX's units: 1in is 4736286.72 scaled points.
  const int32_t inch = 4736287;
  dvibuilder d;
  d.pre();
  d.bop();
  d.special("em:graph c256-nb.pcx,2in,1in");
  d.down(inch + inch / 3);
  d.special("em:graph one.msp");
  d.right(inch);
  d.special("em:graph two.msp,1in,0.5in");
  d.eop();
  ASSERT_TRUE(d.save(dir + "/sizes.dvi"));
  runresult r = convert(dir, "sizes.dvi", 300);
  ASSERT_EQ(r.status, 0) << r.err;
  gsresult g = renderdocument(dir);
  ASSERT_FALSE(g.errors) << g.log;
  ASSERT_EQ(g.pages.size(), 1u);
  expectpicture(g.pages[0], {1, 300, 300, 600, 300, "c256-nb.pcx", "", false}, colour);
  expectpicture(g.pages[0], {1, 300, 700, 100, 50, "one.msp", "", false}, bw);
  expectpicture(g.pages[0], {1, 600, 700, 300, 150, "two.msp", "", false}, bw);
}

}  // namespace
