// The program with fonts laid out as TeX distributions lay them out: a
// texmf tree of TFM, Type 1, encoding, map and PK files reached through
// "//" (or "!!") elements alone, with and without its ls-R; the merged font
// map of a distribution (Debian's lmodern maps where installed, and a
// generated map of 10,000 lines); Debian's own /usr/share/texmf tree.
// Every run prints the same document as the one with the flat folders of
// the shared collections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "gsrender.h"
#include "testutil.h"
#include "treewriter.h"

namespace {

namespace fs = std::filesystem;

const int32_t inch = 4736286;  // DVI units of the default preamble

std::string realtexdir() { return shareddir() + "/realtex"; }

// The output without the line that names the command (and so the paths).
std::string document(const std::string& file) {
  std::string ps = readfile(file);
  size_t at = ps.find("%ZARVOCommandLine:");
  if (at != std::string::npos) ps.erase(at, ps.find('\n', at) - at);
  return ps;
}

std::vector<std::string> baseenv(const std::string& dir) {
  return {"HOME=" + dir, "PRINTER=", "VFFONTS=" + dir + "/novf", "TEXINPUTS=."};
}

runresult convert(const std::string& dir, const std::string& dvi, const std::string& out,
                  std::vector<std::string> env, std::vector<std::string> options = {}) {
  std::vector<std::string> args = {"-q", "-o", out};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(dvi);
  for (const std::string& e : baseenv(dir)) env.push_back(e);
  return runzarvo(args, dir, env);
}

// The flat folders of realtex, as its README gives them.
std::vector<std::string> flatenv() {
  std::string r = realtexdir();
  return {"TEXFONTS=" + r + "/tfm", "TEXCONFIG=" + r + "/map;",
          "ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers;" + r + "/type1;" + r + "/enc;" + r +
              "/headers"};
}

// The folder below root that holds a file of this name (a distribution
// keeps its maps and encodings in folders of the programs that read
// them), or "" where there is none.
std::string folderholding(const std::string& root, const std::string& name) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return "";
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == name) return it->path().parent_path().string();
  return "";
}

// realtex's files in a texmf tree: fonts/tfm/public/cm, fonts/type1/public/lm,
// fonts/enc/ps/lm, fonts/map/ps/merged/psfonts.map, and the LaTeX
// header below tex/latex.  A wrong cmr10.tfm (cmbx10's) lies in
// fonts/tfm/public/cm-super, which comes after public/cm in the search
// order but before it in plain string order.
std::string realtextree(const std::string& dir, const std::string& map) {
  std::string texmf = dir + "/texmf";
  std::string r = realtexdir();
  for (const auto& e : fs::directory_iterator(r + "/tfm"))
    copytreefile(e.path(), texmf + "/fonts/tfm/public/cm/" + e.path().filename().string());
  copytreefile(r + "/tfm/cmbx10.tfm", texmf + "/fonts/tfm/public/cm-super/cmr10.tfm");
  for (const auto& e : fs::directory_iterator(r + "/type1"))
    copytreefile(e.path(), texmf + "/fonts/type1/public/lm/" + e.path().filename().string());
  for (const auto& e : fs::directory_iterator(r + "/enc"))
    copytreefile(e.path(), texmf + "/fonts/enc/ps/lm/" + e.path().filename().string());
  writetreefile(texmf + "/fonts/map/ps/merged/psfonts.map", map);
  copytreefile(r + "/headers/l3backend-zarvo.pro",
               texmf + "/tex/latex/l3backend/l3backend-zarvo.pro");
  return texmf;
}

std::vector<std::string> treeenv(const std::string& texmf, const std::string& mark) {
  std::string f = texmf + "/fonts";
  return {"TEXFONTS=" + f + "/tfm" + mark, "TEXCONFIG=" + f + "/map" + mark + ";",
          "ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers;" + f + "/type1" + mark + ";" + f +
              "/enc" + mark + ";" + texmf + "/tex" + mark};
}

// Debian's lmodern maps, merged as a distribution's map-building tool
// merges them; "" when they are not installed.
std::string lmodernmaps() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator("/usr/share/texmf/fonts/map", ec))
    if (e.path().extension() == ".map") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::string all;
  for (const std::string& f : files) all += readfile(f);
  return all;
}

const char* const documents[] = {"standards.dvi", "noweb-guide.dvi"};

TEST(distribution, RealtexPrintsTheSameFromATexmfTreeWithAndWithoutItsDatabase) {
  REQUIRE_SHARED();
  std::string dir = maketempdir();
  std::string texmf = realtextree(dir, readfile(realtexdir() + "/map/psfonts.map"));
  for (const char* doc : documents) {
    std::string dvi = realtexdir() + "/dvi/" + doc;
    runresult flat = convert(dir, dvi, "flat.ps", flatenv());
    ASSERT_EQ(flat.status, 0) << flat.err;
    std::string want = document(dir + "/flat.ps");
    ASSERT_NE(want.find("%%Trailer"), std::string::npos);
    for (bool database : {false, true}) {
      if (database) {
        ASSERT_TRUE(writelsr(texmf));
      }
      for (const char* mark : {"//", "!!"}) {
        SCOPED_TRACE(std::string(doc) + (database ? " with ls-R " : " walked ") + mark);
        runresult r = convert(dir, dvi, "tree.ps", treeenv(texmf, mark));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, flat.err);
        EXPECT_TRUE(document(dir + "/tree.ps") == want);
      }
    }
    std::remove((texmf + "/ls-R").c_str());
  }
}

// A distribution's whole map: every lmodern map where Debian's lmodern is
// installed, the lines of the other packages (realtex's own map) and a
// generated 10,000 lines of fonts the documents do not use.
TEST(distribution, RealtexPrintsTheSameWithADistributionsMergedMap) {
  REQUIRE_SHARED();
  std::string dir = maketempdir();
  std::string lm = lmodernmaps();
  std::string map = lm + readfile(realtexdir() + "/map/psfonts.map");
  for (int i = 0; i < 10000; ++i) {
    std::string n = std::to_string(i);
    map += "zz" + n + " ZarvoFont" + n + " \"" + n + " SlantFont\" <zz" + n + ".enc <zz" + n +
           ".pfb\n";
  }
  writetreefile(dir + "/map/psfonts.map", map);
  std::string r = realtexdir();
  for (const char* doc : documents) {
    SCOPED_TRACE(doc);
    std::string dvi = r + "/dvi/" + doc;
    runresult flat = convert(dir, dvi, "flat.ps", flatenv());
    ASSERT_EQ(flat.status, 0) << flat.err;
    std::vector<std::string> env = flatenv();
    env[1] = "TEXCONFIG=" + dir + "/map;";
    runresult big = convert(dir, dvi, "big.ps", env);
    ASSERT_EQ(big.status, 0) << big.err;
    EXPECT_EQ(big.err, flat.err);
    EXPECT_TRUE(document(dir + "/big.ps") == document(dir + "/flat.ps"));
  }
  if (lm.empty()) GTEST_SKIP() << "Debian's lmodern is not installed: the map had no lmodern lines";
}

// Debian's /usr/share/texmf (from lmodern), reached through "//" at the
// level of fonts/tfm, fonts/type1, fonts/enc and fonts/map, with a
// document in its own font names: the same document as with the exact
// folders named, and it renders.
TEST(distribution, DebiansTexmfTreeThroughTreeElementsAlone) {
  const std::string t = "/usr/share/texmf/fonts";
  const std::string mapdir = folderholding(t + "/map", "lm.map");
  const std::string encdir = folderholding(t + "/enc", "lm-rm.enc");
  if (!fs::exists(t + "/tfm/public/lm/ec-lmr10.tfm") || mapdir.empty() || encdir.empty())
    GTEST_SKIP() << "Debian's lmodern (/usr/share/texmf) is not installed";
  std::string dir = maketempdir();
  writefile(dir + "/zarvo.ini", "p lm.map\n");
  std::string dvi = dir + "/doc.dvi";
  {
    // Two lines in two Latin Modern fonts of two encodings.
    dvibuilder d;
    d.pre();
    d.bop(1);
    d.fntdef(0, 0, 655360, 655360, "ec-lmr10");
    d.fntdef(1, 0, 655360, 655360, "rm-lmbx10");
    d.down(inch);
    d.fnt(0);
    for (char c : std::string("Trees")) d.setchar(c);
    d.down(inch);
    d.fnt(1);
    for (char c : std::string("found")) d.setchar(c);
    d.eop();
    ASSERT_TRUE(d.save(dvi));
  }
  std::vector<std::string> exact = {
      "TEXFONTS=" + t + "/tfm/public/lm", "TEXCONFIG=" + mapdir + ";",
      "ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers;" + t + "/type1/public/lm;" + encdir};
  std::vector<std::string> trees = {
      "TEXFONTS=" + t + "/tfm//", "TEXCONFIG=" + t + "/map//;",
      "ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers;" + t + "/type1//;" + t + "/enc//"};
  runresult a = convert(dir, dvi, "exact.ps", exact);
  ASSERT_EQ(a.status, 0) << a.err;
  runresult b = convert(dir, dvi, "trees.ps", trees);
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(b.err, a.err);
  std::string ps = document(dir + "/trees.ps");
  EXPECT_TRUE(ps == document(dir + "/exact.ps"));
  EXPECT_NE(ps.find("%%DocumentFonts: LMRoman10-Regular LMRoman10-Bold"), std::string::npos);
  if (!havegs()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  gsresult g = gsrender({dir + "/trees.ps"}, 100);
  EXPECT_FALSE(g.errors) << g.log;
  ASSERT_EQ(g.pages.size(), 1u);
  // Both lines have their ink: an inch and two inches down (and one for
  // the origin), at the left.
  EXPECT_GT(countink(g.pages[0], 100, 150, 400, 200), 40);
  EXPECT_GT(countink(g.pages[0], 100, 250, 400, 300), 40);
  EXPECT_EQ(countink(g.pages[0], 0, 0, -1, 140), 0);
}

// The installed configuration's memory: every realtex document prints as
// one section, every page with its "%%Page:" comment; and so does a book of
// 133 pages in 46 Type 1 fonts of Debian's Latin Modern, which the memory
// of earlier configurations (4000000 bytes) split into several sections.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST(distribution, InstalledConfigurationPrintsEveryDocumentAsOneSection) {
  REQUIRE_SHARED();
  std::string dir = maketempdir();
  struct {
    const char* dvi;
    int pages;
  } docs[] = {{"standards.dvi", 90}, {"noweb-guide.dvi", 19}};
  for (const auto& d : docs) {
    SCOPED_TRACE(d.dvi);
    runresult r = convert(dir, realtexdir() + "/dvi/" + d.dvi, "out.ps", flatenv(), {"-d", "8"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.err, "Have a section"), 1) << r.err;
    EXPECT_EQ(r.err.find("too complex"), std::string::npos);
    std::string ps = readfile(dir + "/out.ps");
    EXPECT_EQ(count(ps, "\n%%Page: "), d.pages);
  }

  const std::string t = "/usr/share/texmf/fonts";
  const std::string mapdir = folderholding(t + "/map", "lm.map");
  std::string lmmap = mapdir.empty() ? "" : readfile(mapdir + "/lm.map");
  if (lmmap.empty()) GTEST_SKIP() << "Debian's lmodern (/usr/share/texmf) is not installed";
  // 46 fonts of lm.map, each with a font program of its own.
  std::vector<std::string> fonts;
  std::vector<std::string> programs;
  size_t at = 0;
  while (fonts.size() < 46 && at < lmmap.size()) {
    size_t end = lmmap.find('\n', at);
    if (end == std::string::npos) end = lmmap.size();
    std::string line = lmmap.substr(at, end - at);
    at = end + 1;
    size_t pfb = line.find(".pfb");
    if (line.empty() || line[0] == '%' || pfb == std::string::npos) continue;
    std::string name = line.substr(0, line.find_first_of(" \t"));
    std::string program = line.substr(line.rfind('<', pfb) + 1, pfb - line.rfind('<', pfb) + 3);
    if (std::find(programs.begin(), programs.end(), program) != programs.end()) continue;
    bool tfm = false;
    for (const auto& e : fs::recursive_directory_iterator(t + "/tfm"))
      if (e.path().filename() == name + ".tfm") tfm = true;
    if (!tfm) continue;
    fonts.push_back(name);
    programs.push_back(program);
  }
  ASSERT_EQ(fonts.size(), 46u);
  dvibuilder b;
  b.pre();
  for (int page = 1; page <= 133; ++page) {
    b.bop(page);
    for (size_t k = 0; k < fonts.size(); ++k) {
      if (page == 1) b.fntdef(static_cast<int32_t>(k), 0, 655360, 655360, fonts[k]);
      b.push();
      b.down(static_cast<int32_t>((k + 1) * inch / 6));
      b.fnt(static_cast<int32_t>(k));
      for (char c : std::string("Book")) b.setchar(c);
      b.pop();
    }
    b.eop();
  }
  ASSERT_TRUE(b.save(dir + "/book.dvi"));
  writefile(dir + "/zarvo.ini", "p lm.map\n");
  std::vector<std::string> env = {
      "TEXFONTS=" + t + "/tfm//", "TEXCONFIG=" + t + "/map//;",
      "ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers;" + t + "/type1//;" + t + "/enc//"};
  runresult r = convert(dir, dir + "/book.dvi", "book.ps", env, {"-d", "8"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.err, "Have a section"), 1) << r.err;
  EXPECT_EQ(r.err.find("too complex"), std::string::npos);
  std::string ps = readfile(dir + "/book.ps");
  EXPECT_EQ(count(ps, "\n%%Page: "), 133);
  for (const std::string& p : programs) EXPECT_EQ(count(ps, "%%BeginProcSet: " + p), 1) << p;
  // The memory of earlier configurations splits the book when its font
  // programs are sent whole; the subsets of its few characters fit.
  writefile(dir + "/zarvo.ini", "p lm.map\nm 4000000\n");
  r = convert(dir, dir + "/book.dvi", "small.ps", env, {"-d", "8", "-j0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(count(r.err, "Have a section"), 1);
  r = convert(dir, dir + "/book.dvi", "small.ps", env, {"-d", "8"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.err, "Have a section"), 1);
  if (!havegs()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  gsresult g = gsrender({dir + "/book.ps"}, 10);
  EXPECT_FALSE(g.errors) << g.log.substr(0, 2000);
  EXPECT_EQ(g.pages.size(), 133u);
}

// Bitmap fonts in a tree: the corpus's PK files named as distributions name
// them (fonts/pk/<mode>/public/lm/rm-lmr10.300pk), found through a pattern
// below the mark.
TEST(distribution, PkFilesInATreeThroughAPattern) {
  REQUIRE_SHARED();
  std::string dir = maketempdir();
  std::string pk = dir + "/texmf/fonts/pk";
  for (const auto& d : fs::directory_iterator(corpus() + "/pk")) {
    std::string dpi = d.path().filename().string();
    dpi = dpi.substr(0, dpi.size() - 3);
    for (const auto& f : fs::directory_iterator(d.path()))
      copytreefile(f.path(), pk + "/ljfour/public/lm/" + f.path().stem().string() + "." + dpi + "pk");
  }
  for (const char* res : {"300", "600"}) {
    SCOPED_TRACE(res);
    std::string dvi = corpus() + "/dvi/fonts.dvi";
    std::vector<std::string> flat = corpusenv(dir);
    runresult a = runzarvo({"-q", "-D", res, "-o", "flat.ps", dvi}, dir, flat);
    ASSERT_EQ(a.status, 0) << a.err;
    std::vector<std::string> tree = flat;
    for (std::string& e : tree)
      if (e.rfind("TEXPKS=", 0) == 0) e = "TEXPKS=" + pk + "//%f.%dpk";
    runresult b = runzarvo({"-q", "-D", res, "-o", "tree.ps", dvi}, dir, tree);
    ASSERT_EQ(b.status, 0) << b.err;
    // The same messages, but for the path they name.
    auto unpathed = [](std::string t) {
      for (size_t at; (at = t.find(" (along ")) != std::string::npos;)
        t.erase(at, t.find(')', at) + 1 - at);
      return t;
    };
    EXPECT_EQ(unpathed(b.err), unpathed(a.err));
    std::string ps = document(dir + "/tree.ps");
    EXPECT_NE(ps.find("/Fa"), std::string::npos);   // bitmap fonts were downloaded
    EXPECT_TRUE(ps == document(dir + "/flat.ps"));
  }
}

}  // namespace
