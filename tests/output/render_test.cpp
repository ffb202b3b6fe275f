// Whole runs of the converter on a generated document of rules, rendered by
// Ghostscript: where the page lands on the sheet, offsets, landscape, and
// the order of pages under the copy and reverse options.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "gsrender.h"
#include "testutil.h"

namespace {

// One inch in DVI units of the default preamble (scaled points), a hair
// under the exact 4736286.72 so that a rule of it rounds to whole pixels.
const int32_t inch = 4736286;

// Three pages.  Each has a rule an inch square whose top left corner is the
// TeX origin, and a quarter-inch mark two inches right of the origin plus
// half an inch per page number, on the same bottom line.
std::string makedvi(const std::string& dir) {
  dvibuilder d;
  d.pre();
  for (int k = 1; k <= 3; ++k) {
    d.bop(k);
    d.down(inch);
    d.putrule(inch, inch);
    d.right(2 * inch + (k - 1) * (inch / 2));
    d.putrule(inch / 4, inch / 4);
    d.eop();
  }
  std::string path = dir + "/rules.dvi";
  d.save(path);
  return path;
}

struct rendercase {
  const char* name;
  std::vector<std::string> options;
  int dpi;
  bool landscape;
  int shift;                // pixels the page moves right on the sheet (-O)
  std::vector<int> marks;   // the page numbers read from the pages, in order
};

void PrintTo(const rendercase& c, std::ostream* os) { *os << c.name; }

// Where a box given in TeX pixels (left, top, right, bottom, inclusive;
// origin at the TeX origin) lands on a letter sheet rendered at dpi.
inkbox onsheet(const rendercase& c, int x0, int y0, int x1, int y1) {
  int in = c.dpi;
  if (!c.landscape)
    return {true, in + c.shift + x0, in + y0, in + c.shift + x1, in + y1};
  // the page's top along the sheet's left edge: TeX x runs up the sheet
  int sheeth = 11 * in;
  return {true, in + y0, sheeth - 1 - in - x1, in + y1, sheeth - 1 - in - x0};
}

// The page number whose mark is on this page, or 0 when none is.
int pagemark(const rendercase& c, const gspage& p) {
  int s = c.dpi / 300, side = 75 * s;
  for (int k = 1; k <= 3; ++k) {
    int x0 = (600 + 150 * (k - 1)) * s;
    inkbox b = onsheet(c, x0, 300 * s - side, x0 + side - 1, 300 * s - 1);
    if (countink(p, b.x0, b.y0, b.x1, b.y1) == static_cast<long>(side) * side) return k;
  }
  return 0;
}

class renderpages : public ::testing::TestWithParam<rendercase> {};

TEST_P(renderpages, PagesLandWhereAPrinterPutsThem) {
  REQUIRE_GS();
  const rendercase& c = GetParam();
  std::string dir = maketempdir();
  std::string dvi = makedvi(dir);
  std::vector<std::string> args = {"-q", "-D", std::to_string(c.dpi), "-o", "out.ps"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(dvi);
  runresult run = runzarvo(args, dir,
                           {"ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers", "TEXCONFIG=" + dir,
                            "HOME=" + dir, "PRINTER="});
  ASSERT_EQ(run.status, 0) << run.err;
  gsresult gs = gsrender({dir + "/out.ps"}, c.dpi);
  EXPECT_FALSE(gs.errors) << gs.log;
  ASSERT_EQ(gs.pages.size(), c.marks.size());
  int s = c.dpi / 300;
  inkbox want = onsheet(c, 0, 0, 300 * s - 1, 300 * s - 1);
  for (size_t i = 0; i < gs.pages.size(); ++i) {
    const gspage& p = gs.pages[i];
    // the inch rule, one pixel of tolerance on each edge
    inkbox got = findink(p, want.x0 - 5, want.y0 - 5, want.x1 + 5, want.y1 + 5);
    ASSERT_TRUE(got.found) << "page " << i + 1;
    EXPECT_NEAR(got.x0, want.x0, 1) << "page " << i + 1;
    EXPECT_NEAR(got.y0, want.y0, 1) << "page " << i + 1;
    EXPECT_NEAR(got.x1, want.x1, 1) << "page " << i + 1;
    EXPECT_NEAR(got.y1, want.y1, 1) << "page " << i + 1;
    EXPECT_EQ(pagemark(c, p), c.marks[i]) << "page " << i + 1;
    // the rule and the mark are all there is
    long side = 75 * s, rule = 300 * s;
    EXPECT_NEAR(countink(p), rule * rule + side * side, 8 * rule) << "page " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    options, renderpages,
    ::testing::Values(
        rendercase{"plain", {}, 300, false, 0, {1, 2, 3}},
        rendercase{"600dpi", {}, 600, false, 0, {1, 2, 3}},
        rendercase{"offset", {"-O", "1in,0in"}, 300, false, 300, {1, 2, 3}},
        rendercase{"landscape", {"-t", "landscape"}, 300, true, 0, {1, 2, 3}},
        rendercase{"landscapesize", {"-T", "11in,8.5in"}, 300, true, 0, {1, 2, 3}},
        rendercase{"reversed", {"-r"}, 300, false, 0, {3, 2, 1}},
        rendercase{"pagecopies", {"-b", "2"}, 300, false, 0, {1, 1, 2, 2, 3, 3}},
        rendercase{"collated", {"-C", "2"}, 300, false, 0, {1, 2, 3, 1, 2, 3}},
        rendercase{"reversedcollated", {"-r", "-C", "2"}, 300, false, 0, {3, 2, 1, 3, 2, 1}}),
    [](const ::testing::TestParamInfo<rendercase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The DVI file's path reaches the prologue as a PostScript string: folders
// whose names hold parentheses or backslashes, and long paths cut at 99
// characters, must still give a document that runs, with the path (or its
// first whole characters) in DVIPath.
TEST(renderpath, DviPathIsAStringWhateverTheFolderIsCalled) {
  REQUIRE_GS();
  std::string base = maketempdir();
  // Fills the path up so that its byte `index` is the first of `at`; 98 is
  // the 99th, the last one the string may hold.
  auto tocut = [&](const std::string& at, size_t index = 98) {
    std::string prefix = base + "/";
    return std::string(index - prefix.size(), 'f') + at;
  };
  struct {
    const char* name;
    std::string folder;   // under base
    size_t kept;          // bytes of the path in DVIPath; 0 for all of it
  } cases[] = {
      {"closing parenthesis", "x)y", 0},
      {"opening parenthesis", "a(b", 0},
      {"backslash", "back\\slash", 0},
      {"balanced parentheses", "Report (final version)", 0},
      {"escape at the cut", tocut("(final version)"), 98},
      {"backslash at the cut", tocut("\\x"), 98},
      {"escape just before the cut", tocut(")x", 97), 98},
      {"two-byte character at the cut", tocut("\xc3\xbc"), 98},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = base + "/" + c.folder;
    ASSERT_EQ(runshell("mkdir -p '" + dir + "'").status, 0);
    dvibuilder d;
    d.pre();
    d.bop(1);
    d.down(inch);
    d.putrule(inch, inch);
    d.eop();
    ASSERT_TRUE(d.save(dir + "/t.dvi"));
    runresult run = runzarvo({"-q", "-o", "out.ps", "t.dvi"}, dir,
                             {"ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers", "TEXCONFIG=" + dir,
                              "HOME=" + dir, "PRINTER="});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string show = base + "/show.ps";
    writefile(show, "(\nDVIPATH=) print TeXDict /DVIPath get print (|\n) print flush\n");
    gsresult gs = gsrender({dir + "/out.ps", show}, 72);
    EXPECT_FALSE(gs.errors) << gs.log;
    EXPECT_EQ(gs.pages.size(), 1u);
    if (!gs.pages.empty()) {
      EXPECT_TRUE(findink(gs.pages[0]).found);
    }
    std::string path = dir + "/t.dvi";
    if (c.kept) path = path.substr(0, c.kept);
    EXPECT_NE(gs.log.find("\nDVIPATH=" + path + "|\n"), std::string::npos) << gs.log;
  }
}

}  // namespace
