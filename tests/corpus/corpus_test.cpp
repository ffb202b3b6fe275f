// End-to-end runs on the real documents of the shared corpus: convert with
// the built program, render our PostScript with Ghostscript, and compare
// page images with an independent rendering of the same DVI page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pagecompare.h"
#include "testutil.h"

namespace {


runresult convert(const std::string& dir, const std::string& dvi, int dpi,
                  const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"-q", "-D", std::to_string(dpi), "-o", "out.ps"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(corpus() + "/dvi/" + dvi);
  return runzarvo(args, dir, corpusenv(dir));
}

struct pagecase {
  const char* dvi;
  int dpi;
  std::vector<int> pages;
  std::vector<std::string> options;
  bool colour = false;
  // a page's own recorded figure, or its top rows only, and why (see
  // pagecheck)
  double inklimit = 0;
  const char* why = nullptr;
  int rows = 0;
};

void PrintTo(const pagecase& c, std::ostream* os) {
  *os << c.dvi << "@" << c.dpi << " p";
  for (size_t i = 0; i < c.pages.size(); ++i) *os << (i ? "," : "") << c.pages[i];
  for (const std::string& o : c.options) *os << " " << o;
}

// Last-resort sizes for every run: the corpus has PK files at 300, 329, 360
// and 600 dpi only, so 6pt, 8pt and 9pt text (and 14.4pt in fonts.dvi, which
// takes the 360 dpi file) come from the nearest of these, scaled.
const char* lastresortconfig = "R 300 329 360 600\n";

class corpuspages : public ::testing::TestWithParam<pagecase> {};

TEST_P(corpuspages, AgreeWithReferenceRendering) {
  REQUIRE_RENDERING();
  const pagecase& c = GetParam();
  std::string dir = maketempdir();
  writefile(dir + "/config.ps", lastresortconfig);
  runresult r = convert(dir, c.dvi, c.dpi, c.options);
  ASSERT_EQ(r.status, 0) << r.err;
  bool exactplaces = false;
  for (size_t i = 0; i + 1 < c.options.size(); ++i)
    exactplaces |= c.options[i] == "-e" && c.options[i + 1] == "0";
  for (int page : c.pages)
    expectpage({.dvi = corpus() + "/dvi/" + c.dvi,
                .ps = dir + "/out.ps",
                .page = page,
                .dpi = c.dpi,
                .drift = !exactplaces,
                .colour = c.colour,
                .inklimit = c.inklimit,
                .why = c.why,
                .rows = c.rows});
}

// With the standard maxdrift (3 pixels at 300 dpi, 6 at 600) characters
// inside a word may sit a pixel or two away from their rounded exact place,
// by design; the reference renderer places every glyph exactly.  Placement
// is therefore checked with -e 0 (every character at its rounded exact
// position), and the standard drift on a few pages under its own, wider ink
// limit (driftinklimit).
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
    ::testing::Values(pagecase{"glyphs.dvi", 300, {1, 5, 9, 14, 16}, exact},
                      pagecase{"glyphs.dvi", 600, {2, 12, 15}, exact},
                      // Its 6, 8, 9 and 14.4pt fonts have no PK file at 300
                      // dpi: they are scaled from the nearest size of the
                      // last-resort list.  Clean 10.0.
                      pagecase{"fonts.dvi", 300, {1}, exact, false, 11.5, "scaled PK sizes"},
                      pagecase{"fonts.dvi", 600, {1}, exact}));

// Colour pages, compared in red, green and blue: pushed colours across
// pages, a global change inside pushed colours, backgrounds (colour as
// literal PostScript, which the reference does not run, is left out).  The first
// page of colors.dvi draws with tpic specials, which this comparison leaves
// to the tpic pages.
INSTANTIATE_TEST_SUITE_P(colourpages, corpuspages,
                         ::testing::Values(pagecase{"colorstack.dvi", 300, {1, 3}, exact, true},
                                           // The last line of page 2 takes its colour from
                                           // literal PostScript, which the reference does
                                           // not run: it prints black there.
                                           pagecase{"colorstack.dvi", 300, {2}, exact, true, 0,
                                                    "the reference leaves out literal colour",
                                                    875},
                                           pagecase{"colors.dvi", 300, {2}, exact, true}));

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
  REQUIRE_GS();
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
