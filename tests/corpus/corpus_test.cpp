// End-to-end runs on the real documents of the shared corpus: convert with
// the built program, render our PostScript with Ghostscript, and compare
// page images with an independent rendering of the same DVI page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace {


runresult convert(const std::string& dir, const std::string& dvi, int dpi,
                  const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"-q", "-D", std::to_string(dpi), "-o", "out.ps"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(corpus() + "/dvi/" + dvi);
  return runzarvo(args, dir, corpusenv(dir));
}

bool havetools() {
  return runshell("command -v dvisvgm && command -v rsvg-convert && command -v gs && "
                  "/usr/bin/python3 -c 'import PIL, numpy'")
             .status == 0;
}

// Renders page `page` of both and compares; returns imgdiff's line, and
// sets ok.
std::string comparepage(const std::string& dir, const std::string& dvi, int page, int dpi,
                        bool& ok) {
  std::string p = std::to_string(page), r = std::to_string(dpi);
  std::string ref = dir + "/ref" + p + ".png", ours = dir + "/ours" + p + ".png";
  runresult a = runshell("ZARVO_CORPUS='" + corpus() + "' '" + tools() + "/refrender.sh' '" +
                         corpus() + "/dvi/" + dvi + "' '" + ref + "' " + p + " " + r);
  if (a.status != 0) {
    ok = false;
    return "reference rendering failed: " + a.out;
  }
  std::string paper =
      runshell("/usr/bin/python3 -c \"from PIL import Image; w, h = Image.open('" + ref +
               "').size; print('%.3fx%.3f' % (w * 72 / " + r + ", h * 72 / " + r +
               "), end='')\"")
          .out;
  runresult b = runshell("PAPER=" + paper + " '" + tools() + "/psrender.sh' '" + dir +
                         "/out.ps' '" + ours + "' " + p + " " + r);
  if (b.status != 0) {
    ok = false;
    return "Ghostscript failed: " + b.out;
  }
  runresult c =
      runshell("/usr/bin/python3 '" + tools() + "/imgdiff.py' --quiet '" + ours + "' '" + ref + "'");
  ok = c.status == 0;
  return c.out;
}

struct pagecase {
  const char* dvi;
  int dpi;
  std::vector<int> pages;
  std::vector<std::string> options;
};

void PrintTo(const pagecase& c, std::ostream* os) {
  *os << c.dvi << "@" << c.dpi;
  for (const std::string& o : c.options) *os << " " << o;
}

// Last-resort sizes for every run: the corpus has PK files at 300, 329, 360
// and 600 dpi only, so 6pt, 8pt and 9pt text (and 14.4pt in fonts.dvi, which
// takes the 360 dpi file) come from the nearest of these, scaled.
const char* lastresortconfig = "R 300 329 360 600\n";

class corpuspages : public ::testing::TestWithParam<pagecase> {};

TEST_P(corpuspages, AgreeWithReferenceRendering) {
  REQUIRE_SHARED();
  if (!havetools()) GTEST_SKIP() << "dvisvgm, rsvg-convert, gs or python3-pil/numpy missing";
  const pagecase& c = GetParam();
  std::string dir = maketempdir();
  writefile(dir + "/config.ps", lastresortconfig);
  runresult r = convert(dir, c.dvi, c.dpi, c.options);
  ASSERT_EQ(r.status, 0) << r.err;
  for (int page : c.pages) {
    bool ok = false;
    std::string line = comparepage(dir, c.dvi, page, c.dpi, ok);
    EXPECT_TRUE(ok) << c.dvi << " page " << page << " at " << c.dpi << " dpi: " << line;
    std::printf("%s page %d at %d dpi: %s", c.dvi, page, c.dpi, line.c_str());
  }
}

// With the standard maxdrift (3 pixels at 300 dpi, 6 at 600) characters
// inside a word may sit a pixel or two away from their rounded exact place,
// by design; the reference renderer places every glyph exactly.  Dense 300
// dpi pages then differ by more than the threshold, so their placement is
// checked with -e 0 (every character at its rounded exact position), and the
// default drift on pages where its effect stays under the threshold.
const std::vector<std::string> exact = {"-e", "0"};

INSTANTIATE_TEST_SUITE_P(
    manpages, corpuspages,
    ::testing::Values(pagecase{"bash.dvi", 300, {1, 47, 93}, exact},
                      pagecase{"bash.dvi", 300, {94}, {}},
                      pagecase{"bash.dvi", 600, {2, 61, 93}, exact},
                      pagecase{"bash.dvi", 600, {1, 33, 85}, {}},
                      pagecase{"gzip.dvi", 300, {1, 3, 5}, exact},
                      pagecase{"gzip.dvi", 300, {4, 6}, {}},
                      pagecase{"gzip.dvi", 600, {2, 3, 6}, {}},
                      pagecase{"cat-letter.dvi", 300, {1}, {}},
                      pagecase{"cat-letter.dvi", 600, {1}, {}}));

INSTANTIATE_TEST_SUITE_P(
    glyphpages, corpuspages,
    ::testing::Values(pagecase{"glyphs.dvi", 300, {1, 5, 9, 14, 16}, {}},
                      pagecase{"glyphs.dvi", 600, {2, 12, 15}, {}},
                      pagecase{"fonts.dvi", 300, {1}, exact},
                      pagecase{"fonts.dvi", 600, {1}, exact}));

// Colour pages: pushed colours across pages, a global change inside
// pushed colours, backgrounds, colour as literal PostScript.  The first
// page of colors.dvi draws with tpic specials, which this comparison leaves
// to the tpic pages.
INSTANTIATE_TEST_SUITE_P(colourpages, corpuspages,
                         ::testing::Values(pagecase{"colorstack.dvi", 300, {1, 2, 3}, exact},
                                           pagecase{"colors.dvi", 300, {2}, exact}));

// fonts.dvi sets rm-lmr10 at 14.4pt, 432 dpi at 300 dpi, for which the corpus
// has no file: the last-resort list gives the nearest size below, 360 dpi,
// and the font is downloaded scaled to the size wanted ("dfs").
TEST(corpusdocuments, SubstituteSizeFromLastResortList) {
  REQUIRE_SHARED();
  std::string dir = maketempdir();
  writefile(dir + "/config.ps", lastresortconfig);
  runresult r = convert(dir, "fonts.dvi", 300);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("rm-lmr10"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("at 432 not found; scaling 360 instead."), std::string::npos) << r.err;
  std::string ps = readfile(dir + "/out.ps");
  EXPECT_NE(ps.find("432 360 dfs"), std::string::npos);
}

// Ghostscript reads the whole document without an error and finds every page.
TEST(corpusdocuments, LongManPageRendersEveryPage) {
  REQUIRE_SHARED();
  if (runshell("command -v gs").status != 0) GTEST_SKIP() << "gs missing";
  std::string dir = maketempdir();
  runresult r = convert(dir, "bash.dvi", 300);
  ASSERT_EQ(r.status, 0) << r.err;
  runresult g = runshell("cd '" + dir +
                         "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox out.ps 2>&1");
  EXPECT_EQ(g.status, 0) << g.out.substr(0, 2000);
  size_t pages = 0;
  for (size_t at = 0; (at = g.out.find("%%HiResBoundingBox", at)) != std::string::npos; ++at)
    ++pages;
  EXPECT_EQ(pages, 94u);
  EXPECT_EQ(g.out.find("Error"), std::string::npos) << g.out.substr(0, 2000);
}

}  // namespace
