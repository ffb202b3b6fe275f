// -E on the first page of real documents, in bitmap, virtual and resident
// fonts: the box the program computes from the fonts' metrics holds what
// Ghostscript draws, with a point of margin give or take what a glyph's
// shape differs from its metric box.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gsrender.h"
#include "testutil.h"

namespace {

struct epsfcase {
  const char* dvi;
  bool resident;     // with the corpus's font map
};

void PrintTo(const epsfcase& c, std::ostream* os) { *os << c.dvi << (c.resident ? " resident" : ""); }

class epsfpages : public ::testing::TestWithParam<epsfcase> {};

TEST_P(epsfpages, BoxHoldsTheRenderedPage) {
  REQUIRE_SHARED();
  REQUIRE_GS();
  const epsfcase& c = GetParam();
  std::string dir = maketempdir();
  std::vector<std::string> env = corpusenv(dir);
  for (std::string& e : env) {
    if (c.resident && e.rfind("TEXCONFIG=", 0) == 0) e += ";" + corpus() + "/map";
    if (e.rfind("ZARVOHEADERS=", 0) == 0) e += ";" + corpus() + "/type1;" + corpus() + "/enc";
  }
  runresult r = runzarvo({"-q", "-E", "-n", "1", "-o", "out.eps", corpus() + "/dvi/" + c.dvi}, dir, env);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string ps = readfile(dir + "/out.eps");
  ASSERT_EQ(ps.substr(0, 24), "%!PS-Adobe-2.0 EPSF-2.0\n");
  double l, b, rt, t;
  size_t at = ps.find("%%BoundingBox: ");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(std::sscanf(ps.c_str() + at, "%%%%BoundingBox: %lf %lf %lf %lf", &l, &b, &rt, &t), 4);
  pointbox ink = inkalone(dir + "/out.eps", 300);
  ASSERT_TRUE(ink.ok) << ink.log;
  for (double margin : {ink.left - l, ink.bottom - b, rt - ink.right, t - ink.top}) {
    EXPECT_GT(margin, 0) << ps.substr(at, 40);
    EXPECT_LT(margin, 3) << ps.substr(at, 40);
  }
}

INSTANTIATE_TEST_SUITE_P(corpus, epsfpages,
                         ::testing::Values(epsfcase{"fonts.dvi", false}, epsfcase{"virtual.dvi", false},
                                           epsfcase{"equations.dvi", true}));

}  // namespace
