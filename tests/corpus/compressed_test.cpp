// -Z on the corpus's real documents: the pages drawn from the compressed
// glyph code are the same pixels as those drawn from the bitmaps, and the
// document is smaller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gsrender.h"
#include "testutil.h"

namespace {

struct zcase {
  const char* dvi;
  int dpi;
  std::vector<int> pages;
};

void PrintTo(const zcase& c, std::ostream* os) { *os << c.dvi << "@" << c.dpi; }

class compressedpages : public ::testing::TestWithParam<zcase> {};

TEST_P(compressedpages, SameAsWithoutCompression) {
  REQUIRE_SHARED();
  REQUIRE_GS();
  const zcase& c = GetParam();
  std::string dir = maketempdir();
  writefile(dir + "/config.ps", readfile(ZARVO_SOURCE_DIR "/headers/config.ps") + "R 300 329 360 600\n");
  std::string pages;
  for (int p : c.pages) pages += (pages.empty() ? "" : ",") + std::to_string(p);
  std::vector<std::string> ps;
  for (const char* z : {"-Z0", "-Z"}) {
    std::string out = dir + "/out" + z + ".ps";
    runresult r = runzarvo({"-q", "-D", std::to_string(c.dpi), z, "-o", out, corpus() + "/dvi/" + c.dvi},
                           dir, corpusenv(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    ps.push_back(out);
  }
  EXPECT_LT(readfile(ps[1]).size(), readfile(ps[0]).size());
  for (int p : c.pages) {
    std::vector<std::string> page = {"-dFirstPage=" + std::to_string(p), "-dLastPage=" + std::to_string(p)};
    gsresult a = gsrender({ps[0]}, c.dpi, 612, 792, page);
    gsresult z = gsrender({ps[1]}, c.dpi, 612, 792, page);
    ASSERT_FALSE(a.errors) << a.log;
    ASSERT_FALSE(z.errors) << z.log;
    ASSERT_EQ(a.pages.size(), 1u);
    ASSERT_EQ(z.pages.size(), 1u);
    EXPECT_GT(countink(a.pages[0]), 0) << "page " << p;
    EXPECT_TRUE(a.pages[0].pix == z.pages[0].pix) << "page " << p << " differs";
  }
}

// A spread of pages; every page of these documents at both resolutions
// agrees too (checked by hand).
INSTANTIATE_TEST_SUITE_P(corpus, compressedpages,
                         ::testing::Values(zcase{"bash.dvi", 300, {1, 47}}, zcase{"gzip.dvi", 600, {2}},
                                           zcase{"glyphs.dvi", 300, {3}}, zcase{"glyphs.dvi", 600, {1, 9}},
                                           zcase{"fonts.dvi", 600, {1}}));

}  // namespace
