// -a on the corpus's documents: the output is the one without it (colour
// across pages, figures, virtual fonts and page selections included), while
// the rasters of characters no selected page uses are not kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace {

struct prescancase {
  const char* dvi;
  std::vector<std::string> options;
};

void PrintTo(const prescancase& c, std::ostream* os) {
  *os << c.dvi;
  for (const std::string& o : c.options) *os << " " << o;
}

// The document without its command-line comment, which names the options.
std::string body(const std::string& ps) {
  size_t at = ps.find("%ZARVOCommandLine:");
  if (at == std::string::npos) return ps;
  return ps.substr(0, at) + ps.substr(ps.find('\n', at));
}

long allocated(const std::string& err) {
  size_t at = err.find("Total memory allocated:");
  return at == std::string::npos ? -1 : std::stol(err.substr(at + 23));
}

class prescanpages : public ::testing::TestWithParam<prescancase> {};

TEST_P(prescanpages, SameDocumentWithLessMemory) {
  REQUIRE_SHARED();
  const prescancase& c = GetParam();
  std::string dir = maketempdir();
  std::vector<std::string> ps;
  std::vector<long> memory;
  for (const char* a : {"-a0", "-a"}) {
    std::vector<std::string> args = {"-q", "-d", "128", a, "-o", "out.ps"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(corpus() + "/dvi/" + c.dvi);
    runresult r = runzarvo(args, dir, corpusenv(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    ps.push_back(body(readfile(dir + "/out.ps")));
    memory.push_back(allocated(r.err));
  }
  EXPECT_TRUE(ps[0] == ps[1]) << "the documents differ";
  EXPECT_GT(memory[1], 0);
  EXPECT_LE(memory[1], memory[0]);
}

INSTANTIATE_TEST_SUITE_P(
    corpus, prescanpages,
    ::testing::Values(prescancase{"fonts.dvi", {}}, prescancase{"bash.dvi", {"-p", "10", "-l", "12"}},
                      prescancase{"colorstack.dvi", {"-p", "2"}}, prescancase{"colors.dvi", {}},
                      prescancase{"figures.dvi", {}}, prescancase{"virtual.dvi", {}},
                      prescancase{"glyphs.dvi", {"-Z", "-D", "600"}}));

TEST(prescanmemory, FewCharactersOfManyFontsKeepFewRasters) {
  REQUIRE_SHARED();
  std::string dir = maketempdir();
  long memory[2];
  int i = 0;
  for (const char* a : {"-a0", "-a"}) {
    runresult r = runzarvo({"-q", "-d", "128", "-D", "600", a, "-o", "out.ps", corpus() + "/dvi/fonts.dvi"},
                           dir, corpusenv(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    memory[i++] = allocated(r.err);
  }
  // The rasters are most of what a bitmap font takes.
  EXPECT_LT(memory[1] * 2, memory[0]) << memory[0] << " " << memory[1];
}

}  // namespace
