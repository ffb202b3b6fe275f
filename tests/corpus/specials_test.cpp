// The corpus documents and a LaTeX document with their specials carried
// out: every page renders without a PostScript error on the paper the
// document asks for, literal PostScript and figures put their ink where it
// belongs, and landscape pages agree with the reference renderer.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gsrender.h"
#include "pagecompare.h"
#include "testutil.h"

namespace {


// The corpus's fonts and figures, our prologues, and the configuration a
// user has: the installed paper sizes, and last-resort sizes for the
// corpus's PK files.
runresult convert(const std::string& dir, const std::string& dvi, int dpi,
                  const std::vector<std::string>& extra = {}) {
  writefile(dir + "/config.ps",
            readfile(ZARVO_SOURCE_DIR "/headers/config.ps") + "R 300 329 360 600\n");
  std::vector<std::string> args = {"-q", "-D", std::to_string(dpi), "-o", "out.ps"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(corpus() + "/dvi/" + dvi);
  return runzarvo(args, dir, corpusenv(dir));
}

struct doccase {
  const char* dvi;
  size_t pages;
  int width, height;  // of the sheet, PostScript points
  bool landscape;
};
void PrintTo(const doccase& c, std::ostream* os) { *os << c.dvi; }

class specialdocuments : public ::testing::TestWithParam<doccase> {};

TEST_P(specialdocuments, EveryPageRendersOnThePaperAskedFor) {
  REQUIRE_SHARED();
  REQUIRE_GS();
  const doccase& c = GetParam();
  std::string dir = maketempdir();
  runresult r = convert(dir, c.dvi, 300);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("no match"), std::string::npos) << r.err;
  std::string ps = readfile(dir + "/out.ps");
  EXPECT_NE(ps.find("%%BoundingBox: 0 0 " + std::to_string(c.width) + " " +
                    std::to_string(c.height) + "\n"),
            std::string::npos);
  EXPECT_EQ(ps.find("%%Orientation: Landscape\n") != std::string::npos, c.landscape);
  gsresult g = gsrender({dir + "/out.ps"}, 20, c.width, c.height);
  EXPECT_FALSE(g.errors) << g.log.substr(0, 2000);
  EXPECT_EQ(g.pages.size(), c.pages);
  for (size_t i = 0; i < g.pages.size(); ++i) EXPECT_TRUE(findink(g.pages[i]).found) << i + 1;
}

const int a4w = 596, a4h = 842, letterw = 612, letterh = 792;
INSTANTIATE_TEST_SUITE_P(
    corpus, specialdocuments,
    ::testing::Values(
        doccase{"bash.dvi", 94, a4w, a4h, false},
        doccase{"cat-letter.dvi", 1, letterw, letterh, false},
        doccase{"colors.dvi", 2, a4w, a4h, false}, doccase{"colorstack.dvi", 3, a4w, a4h, false},
        doccase{"emedge.dvi", 1, a4w, a4h, false}, doccase{"emspecial.dvi", 3, a4w, a4h, false},
        doccase{"equations.dvi", 2, a4w, a4h, false}, doccase{"figures.dvi", 2, a4w, a4h, false},
        doccase{"fonts.dvi", 1, a4w, a4h, false}, doccase{"glyphs.dvi", 16, a4w, a4h, false},
        doccase{"gzip.dvi", 6, a4w, a4h, false},
        doccase{"landscape-papersize.dvi", 2, a4w, a4h, true},
        doccase{"landscape.dvi", 2, letterw, letterh, true},
        doccase{"pic.dvi", 40, a4w, a4h, false}, doccase{"psliteral.dvi", 1, a4w, a4h, false},
        doccase{"tables-rules.dvi", 1, a4w, a4h, false}, doccase{"tables.dvi", 1, a4w, a4h, false},
        doccase{"tpic.dvi", 2, a4w, a4h, false}, doccase{"virtual.dvi", 1, a4w, a4h, false}),
    [](const ::testing::TestParamInfo<doccase>& i) {
      std::string n;
      for (char ch : std::string(i.param.dvi))
        n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

// grodvi's DVI unit: 57816 to the inch.
const double dviinch = 57816;

// psliteral.dvi: each literal form leaves its mark at the DVI position
// where it stands (the reference renderer draws none of them), and the
// header file and the "!" text define their names.
TEST(literalpages, LiteralPostScriptLandsAtItsPosition) {
  REQUIRE_SHARED();
  REQUIRE_GS();
  std::string dir = maketempdir();
  runresult r = convert(dir, "psliteral.dvi", 300);
  ASSERT_EQ(r.status, 0) << r.err;
  writefile(dir + "/show.ps",
            "(\\nVALUES=) print TeXDict /SDict get /zarvoLiteralHeader get =only ( ) print "
            "userdict /zarvoExtraHeaderLoaded get =only (|\\n) print flush\n");
  gsresult g = gsrender({dir + "/out.ps", dir + "/show.ps"}, 300, a4w, a4h);
  EXPECT_FALSE(g.errors) << g.log;
  EXPECT_NE(g.log.find("\nVALUES=42 true|"), std::string::npos) << g.log;
  ASSERT_EQ(g.pages.size(), 1u);
  const gspage& p = g.pages[0];
  auto at = [](double v) { return 300 + static_cast<int>(std::lround(v / dviinch * 300)); };
  // "ps:" fills a bar 300 by 30 pixels, standing on the point, in 0.6 grey
  int y = at(31798);
  EXPECT_NEAR(p.color(300 + 150, y - 15).r, 153, 3);
  EXPECT_NEAR(p.color(300 + 297, y - 28).r, 153, 3);
  EXPECT_GT(p.color(300 + 303, y - 15).r, 250);
  EXPECT_GT(p.color(300 + 150, y + 3).r, 250);
  // "ps::[begin]" makes the point the origin; "ps::[end]" draws a line
  // from it to 200 pixels right and 40 up
  y = at(71304);
  EXPECT_TRUE(findink(p, 300 + 95, y - 25, 300 + 105, y - 15).found);
  // the quoted special: a triangle in points, 0.3 grey, y up
  y = at(110810);
  EXPECT_NEAR(p.color(300 + static_cast<int>(70 * 300 / 72.0), y - 4).r, 77, 3);
  // the plotfile box: 100 by 50 pixels from the point, right and down in
  // the page's own coordinates, stroked 2 wide
  y = at(219695);
  inkbox box = findink(p, 300 - 5, y - 5, 300 + 110, y + 60);
  ASSERT_TRUE(box.found);
  EXPECT_NEAR(box.x0, 299, 1);
  EXPECT_NEAR(box.x1, 400, 1);
  EXPECT_NEAR(box.y0, y - 1, 1);
  EXPECT_NEAR(box.y1, y + 50, 1);
  EXPECT_GT(p.color(300 + 50, y + 25).r, 250);  // stroked, not filled
}

// figures.dvi: the tiger of page 1 (hoffset -6, voffset -66, scaled to 39
// percent), and on page 2 the last tiger (hoffset -17, voffset -171, 25
// percent), whose grey fill of the whole page leaves only itself inked.
TEST(figurepages, CorpusFiguresLandAtTheirPlaceAndSize) {
  REQUIRE_SHARED();
  REQUIRE_GS();
  const int dpi = 150;
  std::string dir = maketempdir();
  runresult r = convert(dir, "figures.dvi", dpi);
  ASSERT_EQ(r.status, 0) << r.err;
  gsresult g = gsrender({dir + "/out.ps"}, dpi, a4w, a4h);
  EXPECT_FALSE(g.errors) << g.log;
  ASSERT_EQ(g.pages.size(), 2u);
  pointbox tiger = inkalone(corpus() + "/figures/tiger.eps", dpi);
  ASSERT_TRUE(tiger.ok) << tiger.log;
  struct {
    int page;
    double h, v, dx, dy, scale;
  } cases[] = {{0, 86724, 290419, -6, -66, 0.39}, {1, 0, 404709, -17, -171, 0.25}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.page + 1);
    double px = dpi / 72.0;
    double x = dpi + c.h / dviinch * dpi + c.dx * px, y = dpi + c.v / dviinch * dpi - c.dy * px;
    double left = x + tiger.left * c.scale * px, right = x + tiger.right * c.scale * px;
    double top = y - tiger.top * c.scale * px, bottom = y - tiger.bottom * c.scale * px;
    const gspage& p = g.pages[c.page];
    inkbox got = c.page == 1 ? findink(p)
                             : findink(p, static_cast<int>(left) - 4, static_cast<int>(top) - 4,
                                       static_cast<int>(right) + 4, static_cast<int>(bottom) + 4);
    ASSERT_TRUE(got.found);
    EXPECT_NEAR(got.x0, left, 2);
    EXPECT_NEAR(got.x1 + 1, right, 2);
    EXPECT_NEAR(got.y0, top, 2);
    EXPECT_NEAR(got.y1 + 1, bottom, 2);
  }
}

// The landscape documents: the page turned back upright agrees with the
// reference rendering of the DVI page on the landscape sheet, above the
// frame that tpic specials draw there.
TEST(landscapepages, TurnedPageAgreesWithTheReference) {
  REQUIRE_RENDERING();
  struct {
    const char* dvi;
    const char* page;  // the reference's landscape page
    int rows;          // the top 31 percent of the page, above the frame
  } cases[] = {{"landscape.dvi", "11inx8.5in", 790}, {"landscape-papersize.dvi", "papersize", 768}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.dvi);
    std::string dir = maketempdir();
    runresult r = convert(dir, c.dvi, 300, {"-e", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The page's top lies along the sheet's left edge: a quarter turn
    // clockwise sets it upright.
    expectpage({.dvi = corpus() + "/dvi/" + c.dvi,
                .ps = dir + "/out.ps",
                .rows = c.rows,
                .turn = true,
                .refpaper = c.page});
  }
}

// A LaTeX document (noweb's guide): its header special and all 19 pages.
TEST(latexdocument, NowebGuideRendersEveryPage) {
  REQUIRE_SHARED();
  REQUIRE_GS();
  const std::string rt = shareddir() + "/realtex";
  std::string dir = maketempdir();
  runresult r = runzarvo({"-q", "-o", "out.ps", rt + "/dvi/noweb-guide.dvi"}, dir,
                         {"TEXFONTS=" + rt + "/tfm", "TEXCONFIG=" + rt + "/map",
                          "ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers;" + rt + "/type1;" + rt +
                              "/enc;" + rt + "/headers",
                          "HOME=" + dir, "PRINTER="});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string ps = readfile(dir + "/out.ps");
  EXPECT_NE(ps.find("%%BeginProcSet: l3backend-zarvo.pro"), std::string::npos);
  EXPECT_NE(ps.find("%%BoundingBox: 0 0 612 792\n"), std::string::npos);
  gsresult g = gsrender({dir + "/out.ps"}, 20);
  EXPECT_FALSE(g.errors) << g.log.substr(0, 2000);
  EXPECT_EQ(g.pages.size(), 19u);
}

}  // namespace
