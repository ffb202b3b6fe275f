// Documents printed with printer-resident Type 1 fonts: the two TeX documents
// of ../shared/realtex and the groff documents of the corpus with its font
// map.  Whole documents go through Ghostscript; sample pages are compared
// with the reference renderer.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pagecompare.h"
#include "testutil.h"

namespace {


// realtex: the TeX documents; corpus: the groff ones.
struct collection {
  std::string dir;
  std::string headers;   // where the download files are, after our prologues
};
collection realtex() {
  std::string d = shareddir() + "/realtex";
  return {d, d + "/type1;" + d + "/enc;" + d + "/headers"};
}
collection corpus() {
  std::string d = shareddir() + "/corpus";
  return {d, d + "/type1;" + d + "/enc;" + d + "/figures"};
}

// The run as a user would set it up: fonts and map of the collection, our
// prologues, the default printer memory.
runresult convert(const collection& c, const std::string& dir, const std::string& dvi,
                  const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"-q", "-D", "300", "-o", "out.ps"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(c.dir + "/dvi/" + dvi);
  return runzarvo(args, dir,
                  {"TEXFONTS=" + c.dir + "/tfm", "VFFONTS=" + c.dir + "/vf",
                   "TEXCONFIG=" + c.dir + "/map", "HOME=" + dir, "PRINTER=",
                   "ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers;" + c.headers,
                   "TEXINPUTS=" + c.dir + "/figures;."});
}

struct pagecase {
  bool tex;               // realtex, else the groff corpus
  const char* dvi;
  std::vector<int> pages;
};

void PrintTo(const pagecase& c, std::ostream* os) { *os << c.dvi; }

class residentpages : public ::testing::TestWithParam<pagecase> {};

// -e 0: every character at its rounded exact position, as the reference
// places it; the pages must then agree without any shift.
TEST_P(residentpages, AgreeWithReferenceAtTheirExactPlaces) {
  REQUIRE_RENDERING();
  const pagecase& pc = GetParam();
  collection c = pc.tex ? realtex() : corpus();
  std::string dir = maketempdir();
  runresult r = convert(c, dir, pc.dvi, {"-e", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int page : pc.pages)
    expectpage({.dvi = c.dir + "/dvi/" + pc.dvi,
                .ps = dir + "/out.ps",
                .page = page,
                .bitmap = false,
                .collection = c.dir});
}

// Pages from the front matter to the end, of every kind the documents have
// (title, contents, text, code, tables, index); the groff documents' drawings
// are compared in the drawing pages' own test.
INSTANTIATE_TEST_SUITE_P(
    documents, residentpages,
    ::testing::Values(pagecase{true, "standards.dvi", {1, 3, 17, 48, 72, 90}},
                      pagecase{true, "noweb-guide.dvi", {1, 4, 8, 13, 19}},
                      pagecase{false, "bash.dvi", {2, 50, 94}},
                      pagecase{false, "gzip.dvi", {1, 4}},
                      pagecase{false, "equations.dvi", {1}},
                      // rules of every width, at their rounded places
                      pagecase{false, "tables-rules.dvi", {1}},
                      pagecase{false, "glyphs.dvi", {5, 14}},
                      // Virtual fonts set through their resident base fonts.
                      pagecase{false, "virtual.dvi", {1}}));

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

struct documentcase {
  bool tex;
  const char* dvi;
  size_t pages;
};

void PrintTo(const documentcase& c, std::ostream* os) { *os << c.dvi; }

class residentdocuments : public ::testing::TestWithParam<documentcase> {};

// Every page goes through Ghostscript without a PostScript error; each font
// program is in the output once however many TeX fonts use it, and the
// document fonts comment names each PostScript font once, exactly those the
// pages use.
TEST_P(residentdocuments, WholeDocumentPrintsWithEachFontProgramOnce) {
  REQUIRE_SHARED();
  const documentcase& dc = GetParam();
  collection c = dc.tex ? realtex() : corpus();
  std::string dir = maketempdir();
  runresult r = convert(c, dir, dc.dvi, {});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string ps = readfile(dir + "/out.ps");

  std::map<std::string, int> procsets;
  std::string marker = "%%BeginProcSet: ";
  for (size_t at = 0; (at = ps.find(marker, at)) != std::string::npos; at++)
    procsets[ps.substr(at + marker.size(), ps.find('\n', at) - at - marker.size())]++;
  int programs = 0;
  for (const auto& [name, n] : procsets) {
    EXPECT_EQ(n, 1) << name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pfb") == 0) programs++;
  }
  EXPECT_GT(programs, 3);
  EXPECT_EQ(procsets.count("texps.pro"), 1u);
  size_t eexec = 0;
  for (size_t at = 0; (at = ps.find("currentfile eexec", at)) != std::string::npos; at++) eexec++;
  EXPECT_EQ(eexec, static_cast<size_t>(programs));

  // The comment's names, and the names the font definitions ask for.
  std::vector<std::string> listed;
  size_t at = ps.find("%%DocumentFonts:");
  ASSERT_NE(at, std::string::npos);
  for (std::istringstream in(ps.substr(at, ps.find("%%EndComments") - at)); in;) {
    std::string line;
    std::getline(in, line);
    std::vector<std::string> w = words(line);
    for (size_t i = 1; i < w.size(); i++) listed.push_back(w[i]);
  }
  std::set<std::string> unique(listed.begin(), listed.end());
  EXPECT_EQ(unique.size(), listed.size());
  std::set<std::string> used;
  std::vector<std::string> all;
  std::istringstream lines(ps);
  for (std::string line; std::getline(lines, line);)
    if (line[0] != '%')
      for (std::string& w : words(line)) all.push_back(w);
  for (size_t i = 1; i < all.size(); i++)
    if (all[i] == "rf" && all[i - 1][0] == '/') used.insert(all[i - 1].substr(1));
  EXPECT_EQ(used, unique);

  REQUIRE_GS();
  runresult g = runshell("cd '" + dir +
                         "' && gs -q -dSAFER -dBATCH -dNOPAUSE -r72 -sDEVICE=bbox out.ps 2>&1");
  EXPECT_EQ(g.status, 0) << g.out.substr(0, 2000);
  EXPECT_EQ(g.out.find("Error"), std::string::npos) << g.out.substr(0, 2000);
  size_t pages = 0;
  for (size_t k = 0; (k = g.out.find("%%HiResBoundingBox", k)) != std::string::npos; ++k) ++pages;
  EXPECT_EQ(pages, dc.pages);
}

INSTANTIATE_TEST_SUITE_P(documents, residentdocuments,
                         ::testing::Values(documentcase{true, "standards.dvi", 90},
                                           documentcase{true, "noweb-guide.dvi", 19},
                                           documentcase{false, "bash.dvi", 94},
                                           documentcase{false, "pic.dvi", 40},
                                           documentcase{false, "virtual.dvi", 1}));

}  // namespace
