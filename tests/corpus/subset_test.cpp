// Real documents with their font programs sent as subsets: the pages drawn
// exactly as from the whole programs (a spread of pages; the full sweep is
// a manual run), the output's programs holding exactly the characters used
// of a real font, and the smaller charge giving fewer sections.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "fonts/type1.h"
#include "testutil.h"

namespace {

struct collection {
  std::string dir;
  std::string headers;
};
collection realtex() {
  std::string d = shareddir() + "/realtex";
  return {d, d + "/type1;" + d + "/enc;" + d + "/headers"};
}
collection sharedcorpus() {
  std::string d = shareddir() + "/corpus";
  return {d, d + "/type1;" + d + "/enc;" + d + "/figures"};
}

runresult convert(const collection& c, const std::string& dir, const std::string& dvi,
                  const std::string& out, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"-q", "-D", "300", "-o", out};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(dvi);
  return runzarvo(args, dir,
                  {"TEXFONTS=" + c.dir + "/tfm", "VFFONTS=" + c.dir + "/vf",
                   "TEXCONFIG=" + dir + ";" + c.dir + "/map", "HOME=" + dir, "PRINTER=",
                   "ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers;" + c.headers,
                   "TEXINPUTS=" + c.dir + "/figures;" + c.dir + "/images;."});
}

std::string procset(const std::string& ps, const std::string& name) {
  std::string begin = "%%BeginProcSet: " + name + "\n";
  size_t at = ps.find(begin);
  if (at == std::string::npos) return "";
  at += begin.size();
  return ps.substr(at, ps.find("%%EndProcSet\n", at) - at);
}

// The bytes of every font program the output holds.
size_t programbytes(const std::string& ps) {
  size_t n = 0;
  std::string marker = "%%BeginProcSet: ";
  for (size_t at = 0; (at = ps.find(marker, at)) != std::string::npos; ++at) {
    std::string name = ps.substr(at + marker.size(), ps.find('\n', at) - at - marker.size());
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pfb") == 0)
      n += procset(ps, name).size();
  }
  return n;
}

struct spread {
  bool tex;
  const char* dvi;
  std::vector<int> pages;
};
void PrintTo(const spread& s, std::ostream* os) { *os << s.dvi; }

class subsetpages : public ::testing::TestWithParam<spread> {};

// Ghostscript at 300 dpi draws the same pixels from both documents; the
// programs' bytes shrink by more than half.
TEST_P(subsetpages, DrawTheSameAsTheWholePrograms) {
  REQUIRE_SHARED();
  REQUIRE_GS();
  const spread& s = GetParam();
  collection c = s.tex ? realtex() : sharedcorpus();
  std::string dir = maketempdir(), dvi = c.dir + "/dvi/" + s.dvi;
  runresult a = convert(c, dir, dvi, "whole.ps", {"-j0"});
  ASSERT_EQ(a.status, 0) << a.err;
  runresult b = convert(c, dir, dvi, "subset.ps", {});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(b.err.find("sent whole"), std::string::npos) << b.err;
  std::string whole = readfile(dir + "/whole.ps"), subset = readfile(dir + "/subset.ps");
  EXPECT_LT(programbytes(subset) * 2, programbytes(whole));
  for (int page : s.pages) {
    std::string p = std::to_string(page);
    for (const char* f : {"whole", "subset"}) {
      runresult g = runshell("'" + tools() + "/psrender.sh' '" + dir + "/" + f + ".ps' '" + dir +
                             "/" + f + p + ".png' " + p + " 300 2>&1");
      ASSERT_EQ(g.status, 0) << g.out;
      EXPECT_EQ(g.out.find("Error"), std::string::npos) << g.out;
    }
    std::string x = readfile(dir + "/whole" + p + ".png"), y = readfile(dir + "/subset" + p + ".png");
    EXPECT_FALSE(x.empty());
    EXPECT_TRUE(x == y) << s.dvi << " page " << page << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(
    documents, subsetpages,
    ::testing::Values(spread{true, "standards.dvi", {1, 17, 48, 90}},
                      spread{true, "noweb-guide.dvi", {1, 8, 19}},
                      spread{false, "bash.dvi", {2, 94}},
                      spread{false, "equations.dvi", {1}},
                      // The URW programs define a name twice.
                      spread{false, "virtual.dvi", {1}}));

// The names of an encoding file, in code order.
std::vector<std::string> encodingnames(const std::string& file) {
  std::vector<std::string> names;
  std::istringstream in(readfile(file));
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '%') continue;
    if (!inside) {
      if (line.find('[') != std::string::npos) inside = true;
      continue;
    }
    for (std::istringstream w(line); w;) {
      std::string t;
      w >> t;
      if (t.size() > 1 && t[0] == '/') names.push_back(t.substr(1));
    }
  }
  return names;
}

// Latin Modern Roman through lm-rm.enc: a page setting "Hellowörld" keeps
// exactly those glyphs and .notdef; each kept charstring decrypts and
// ends.
TEST(subsetcorpus, RealProgramHoldsExactlyTheCharactersSet) {
  REQUIRE_SHARED();
  collection c = sharedcorpus();
  std::string dir = maketempdir();
  std::vector<int> codes = {'H', 'e', 'l', 'l', 'o', 'w', 246, 'r', 'l', 'd'};
  dvibuilder b;
  b.pre();
  b.fntdef(0, 1997042562, 655360, 655360, "rm-lmr10");
  b.bop(1);
  b.down(3000000);
  b.fnt(0);
  for (int code : codes) b.setchar(code);
  b.eop();
  ASSERT_TRUE(b.save(dir + "/doc.dvi"));
  runresult r = convert(c, dir, dir + "/doc.dvi", "out.ps", {});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string program = procset(readfile(dir + "/out.ps"), "lmr10.pfb");
  std::vector<uint8_t> bytes(program.begin(), program.end());
  t1program p{};
  const char* why = nullptr;
  ASSERT_TRUE(t1parse(&p, bytes.data(), static_cast<int32_t>(bytes.size()), &why)) << why;
  std::vector<std::string> enc = encodingnames(c.dir + "/enc/lm-rm.enc");
  ASSERT_EQ(enc.size(), 256u);
  std::set<std::string> want = {".notdef"}, have;
  for (int code : codes) want.insert(enc[code]);
  EXPECT_EQ(want.count("odieresis"), 1u);
  for (const t1entry& e : p.glyphs) {
    std::string name(reinterpret_cast<const char*>(p.plain.data() + e.name), e.namelen);
    have.insert(name);
    std::vector<uint8_t> cs(p.plain.begin() + e.data, p.plain.begin() + e.data + e.len);
    t1decrypt(cs, charstringkey);
    // Latin Modern ends a glyph with endchar or with a call of the
    // subroutine that does.
    ASSERT_GT(cs.size(), 4u) << name;
    EXPECT_TRUE(cs.back() == 14 || cs.back() == 10) << name;
  }
  EXPECT_EQ(have, want);
}

// At 600000 bytes of printer memory the whole programs of standards.dvi do
// not fit beside its pages and split it into sections; the subsets do.
TEST(subsetcorpus, SmallerChargeGivesFewerSections) {
  REQUIRE_SHARED();
  collection c = realtex();
  std::string dir = maketempdir();
  writefile(dir + "/config.ps", "m 600000\n");
  std::string dvi = c.dir + "/dvi/standards.dvi";
  auto sections = [&](const char* option) {
    runresult r = convert(c, dir, dvi, "out.ps", {option, "-d", "8"});
    EXPECT_EQ(r.status, 0) << r.err;
    size_t n = 0;
    for (size_t at = 0; (at = r.err.find("Have a section", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_GT(sections("-j0"), 4u);
  EXPECT_EQ(sections("-j"), 1u);
}

}  // namespace
