// Search trees: "//" and "!!" elements, their search order, the directory
// index made once per tree, ls-R databases (in the tree's root or above
// it, well-formed or not), letter case, bitmap font patterns, and walks
// through symbolic links.
#include "base/dirindex.h"

#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "base/paths.h"
#include "testutil.h"
#include "treewriter.h"

namespace {

const std::string earlytempdir = maketempdir();

class treesearch : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
  }
  // What search opened (its first bytes), or "none".
  std::string found(const std::string& path, const char* name) {
    FILE* f = search(path.c_str(), name, "r");
    if (!f) return "none";
    char buf[64] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    return std::string(buf, n);
  }
  // Every directory (relative to the tree's root) that a lookup of rel
  // gives, in order, with the name found there.
  std::vector<std::string> matches(const std::string& root, const std::string& rel) {
    treeview v = findtree(root);
    std::vector<std::string> all;
    size_t cursor = 0;
    std::string dir, file;
    while (nexttreematch(v, rel, cursor, dir, file)) all.push_back(dir + ":" + file);
    return all;
  }
};

using list = std::vector<std::string>;

// A tree whose directory names sort differently as strings than as
// components ("cm-super" before "cm/..." as strings, after "cm" as a
// component), with the same name in several of them.
std::string ordertree() {
  std::string t = maketempdir() + "/tree";
  for (const char* d : {"", "/cm-super", "/cm", "/cm/sub", "/b", "/B2", "/a/deep/er"})
    writetreefile(t + d + "/f.tfm", std::string(d[0] ? d + 1 : "root"));
  writetreefile(t + "/cm/x.tfm", "cm x");
  writetreefile(t + "/cm-super/x.tfm", "cm-super x");
  writetreefile(t + "/b/X.TFM", "b X");
  return t;
}

TEST_F(treesearch, OrderIsTheRootThenItsSubdirectoriesInByteOrderDepthFirst) {
  std::string t = ordertree();
  const list order = {":f.tfm",       "B2:f.tfm", "a/deep/er:f.tfm", "b:f.tfm",
                      "cm:f.tfm",     "cm/sub:f.tfm", "cm-super:f.tfm"};
  // Walked, then from an ls-R that lists the directories in another order.
  EXPECT_EQ(matches(t, "f.tfm"), order);
  EXPECT_EQ(dirindex.walked, 1);
  restart();
  writetreefile(t + "/ls-R",
                "% ls-R -- filename database\n./cm-super:\nf.tfm\nx.tfm\n\n./b:\nf.tfm\nX.TFM\n\n"
                "./cm/sub:\nf.tfm\n\n./:\nf.tfm\n\n./a/deep/er:\nf.tfm\n\n./cm:\nf.tfm\nx.tfm\n"
                "sub\n\n./B2:\nf.tfm\n");
  EXPECT_EQ(matches(t, "f.tfm"), order);
  EXPECT_EQ(dirindex.walked, 0);
  EXPECT_EQ(dirindex.databases, 1);
  // A name with directories before it is looked for in directories whose
  // names end with them; letter case does not matter.
  EXPECT_EQ(matches(t, "CM/Sub/F.TFM"), (list{"cm/sub:f.tfm"}));
  EXPECT_EQ(matches(t, "deep/er/f.tfm"), (list{"a/deep/er:f.tfm"}));
  EXPECT_EQ(matches(t, "ep/er/f.tfm"), list{});
  EXPECT_EQ(matches(t, "x.tfm"), (list{"b:X.TFM", "cm:x.tfm", "cm-super:x.tfm"}));
  std::remove((t + "/ls-R").c_str());
}

TEST_F(treesearch, TreeElementsFindTheDocumentedFileInEverySpelling) {
  std::string t = ordertree();
  std::string dos = t;
  for (char& c : dos)
    if (c == '/') c = '\\';
  struct {
    std::string path;
    const char* name;
    const char* content;
  } cases[] = {
      {t + "//", "x.tfm", "b X"},               // case-blind, the first directory
      {t + "/cm//", "x.tfm", "cm x"},           // a subtree: cm and cm/sub
      {t + "/cm!!", "x.tfm", "cm x"},
      {t + "/cm-super/!!", "x.tfm", "cm-super x"},
      {dos + "\\cm\\\\", "X.Tfm", "cm x"},
      {t + "/CM//", "f.tfm", "cm"},              // the root itself in another case
      {t + "//sub", "f.tfm", "cm/sub"},          // directories after the mark
      {t + "/nothing//;" + t + "/cm-super", "x.tfm", "cm-super x"},
      {t + "/cm//", "missing.tfm", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.name);
    EXPECT_EQ(found(c.path, c.name), c.content);
  }
  // The name opened is the file's own: root, directories, name.
  std::string p = t + "/cm//";
  FILE* f = search(p.c_str(), "X.TFM", "r");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(std::string(paths.foundname), t + "/cm\\x.tfm");
  // Every tree indexed once, however often it is searched.
  // (t, t/cm also spelled CM, t/cm-super; t/nothing is no directory)
  EXPECT_EQ(dirindex.indexes.size(), 3u);
  for (int i = 0; i < 3; ++i) found(t + "/cm//", "f.tfm");
  EXPECT_EQ(dirindex.indexes.size(), 3u);
}

TEST_F(treesearch, HomeDirectoryTrees) {
  std::string home = maketempdir();
  writetreefile(home + "/texmf/fonts/tfm/cmr10.tfm", "home tfm");
  const char* was = std::getenv("HOME");
  std::string old = was ? was : "";
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(found("~//", "cmr10.tfm"), "home tfm");
  EXPECT_EQ(found("~/texmf//", "cmr10.tfm"), "home tfm");
  EXPECT_EQ(found("~\\texmf\\fonts!!", "cmr10.tfm"), "home tfm");
  if (was)
    setenv("HOME", old.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST_F(treesearch, PathsWithoutTreesMakeNoIndex) {
  std::string t = ordertree();
  EXPECT_EQ(found(t + ";" + t + "/cm", "x.tfm"), "cm x");
  EXPECT_EQ(found(t + "/!x;" + t + "/b", "x.tfm"), "b X");   // one "!" is a name
  EXPECT_TRUE(dirindex.indexes.empty());
  EXPECT_TRUE(dirindex.trees.empty());
}

TEST_F(treesearch, BitmapFontPatternsBelowTheMark) {
  std::string t = maketempdir() + "/fonts/pk";
  writetreefile(t + "/ljfour/public/cm/cmr10.600pk", "600");
  writetreefile(t + "/ljfour/public/cm/cmr10.300pk", "300");
  writetreefile(t + "/imagen/dpi300/CMR10.PK", "imagen");
  auto pk = [&](const std::string& path, int dpi) {
    FILE* f = formatsearch(path.c_str(), "cmr10.pk", "rb", "cmr10", dpi);
    if (!f) return std::string("none");
    char buf[16] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    return std::string(buf, n);
  };
  EXPECT_EQ(pk(t + "//%f.%dpk", 600), "600");
  EXPECT_EQ(pk(t + "//%f.%dpk", 300), "300");
  EXPECT_EQ(pk(t + "//%f.%dpk", 400), "none");
  EXPECT_EQ(pk(t + "//dpi%d/%f.%p", 300), "imagen");
  EXPECT_EQ(pk(t + "/!!dpi%d\\%f.%p", 300), "imagen");
  EXPECT_EQ(pk(t + "/imagen//", 300), "imagen");   // no pattern: the name, cmr10.pk
  EXPECT_EQ(pk(t + "/imagen//dpi300", 300), "imagen");
  EXPECT_EQ(exitstatus([&] { pk(t + "//%f.%", 300); }), 1);
  EXPECT_NE(errtext().find("zarvo: ! bad format character in pk path\n"), std::string::npos);
}

TEST_F(treesearch, DatabaseAboveTheRootServesItsSubtrees) {
  std::string texmf = maketempdir() + "/texmf";
  writetreefile(texmf + "/fonts/tfm/public/cm/cmr10.tfm", "tfm");
  writetreefile(texmf + "/fonts/type1/public/lm/cmr10.tfm", "not a tfm");
  writetreefile(texmf + "/fonts/tfm/new/cmr12.tfm", "not in the database");
  writelsr(texmf);
  writetreefile(texmf + "/fonts/tfm/new/cmr12.tfm", "not in the database");
  std::remove((texmf + "/fonts/tfm/new/cmr12.tfm").c_str());
  writetreefile(texmf + "/fonts/tfm/later/cmr17.tfm", "made after the database");
  std::string tfm = texmf + "/fonts/tfm//";
  EXPECT_EQ(found(tfm, "cmr10.tfm"), "tfm");
  EXPECT_EQ(found(texmf + "/fonts/type1//", "cmr10.tfm"), "not a tfm");
  // The database is all there is: a name it lists that is gone is passed
  // over, a file it does not list is not found.
  EXPECT_EQ(found(tfm, "cmr12.tfm"), "none");
  EXPECT_EQ(found(tfm, "cmr17.tfm"), "none");
  EXPECT_EQ(dirindex.databases, 1);
  EXPECT_EQ(dirindex.walked, 0);
  EXPECT_EQ(dirindex.indexes.size(), 1u);
  // A directory the database does not list at all is walked.
  writetreefile(texmf + "/fonts/vf/public/cmr10.vf", "vf");
  EXPECT_EQ(found(texmf + "/fonts/vf//", "cmr10.vf"), "vf");
  EXPECT_EQ(dirindex.databases, 1);
  EXPECT_EQ(dirindex.walked, 1);
}

TEST_F(treesearch, MalformedDatabasesAreReadAsFarAsTheyMakeSense) {
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37) & 0xff);
  struct {
    const char* what;
    std::string bytes;
    list names;         // directory:name of every entry, in lookup order
  } cases[] = {
      {"truncated in a directory line", "./:\na\n\n./sub:\nb\n\n./ot", {":a", "sub:b"}},
      {"no line end at the end", "./sub:\nb", {"sub:b"}},
      {"names before any directory line", "% ls-R\na\n./x:\nb\n", {":a", "x:b"}},
      {"directories outside the tree",
       "./../up:\na\n/elsewhere:\nb\n./x/../y:\nc\n./ok//deep/:\nd\n/t/abs:\ne\n/tx:\nf\n",
       {"ok/deep:d", "abs:e"}},
      {"a line of 100000 characters", "./:\n" + std::string(100000, 'n') + "\nshort\n",
       {":short"}},
      {"a directory line of 100000 characters",
       "./" + std::string(100000, 'd') + ":\nlost\n./k:\nkept\n", {"k:kept"}},
      {"zero bytes and carriage returns", std::string("./:\r\na\0b\nc\r\n\r\n./d:\r\ne\r\n", 22),
       {":c", "d:e"}},
      {"names that are no file names", "./:\n.\n..\na/b\nok\n", {":ok"}},
      {"binary", binary, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    treeindex x;
    x.root = "/t";
    bytesource s;
    srcopenmemory(s, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                  static_cast<int64_t>(c.bytes.size()), "ls-R", srccontinue);
    readdatabase(s, x);
    srcclose(s);
    list names;
    for (const treeindex::name& e : x.entries)
      names.push_back(x.dirs[e.dir] + ":" + std::string(x.names.data() + e.at));
    if (std::string(c.what) == "binary") {
      for (const std::string& d : x.dirs) EXPECT_EQ(d.find(".."), std::string::npos);
    } else {
      EXPECT_EQ(names, c.names);
    }
  }
  // A database that names no directory is no database: the tree is walked,
  // with a warning.
  std::string t = maketempdir();
  writetreefile(t + "/sub/f.tfm", "walked");
  writetreefile(t + "/ls-R", binary);
  EXPECT_EQ(found(t + "//", "f.tfm"), "walked");
  EXPECT_EQ(dirindex.walked, 1);
  EXPECT_EQ(errtext(), "zarvo: " + t + "/ls-R names no directory; the tree " + t +
                           " is searched without it\n");
}

TEST_F(treesearch, WalksEndInLoopsOfSymbolicLinks) {
  std::string t = maketempdir() + "/loop";
  writetreefile(t + "/a/f.tfm", "a");
  writetreefile(t + "/z/g.tfm", "z");
  ASSERT_EQ(symlink("..", (t + "/a/up").c_str()), 0);      // a/up is the tree again
  ASSERT_EQ(symlink("../a", (t + "/z/a2").c_str()), 0);    // z/a2 is a
  ASSERT_EQ(symlink("self", (t + "/self").c_str()), 0);    // leads nowhere
  EXPECT_EQ(matches(t, "f.tfm"), (list{"a:f.tfm"}));
  EXPECT_EQ(matches(t, "g.tfm"), (list{"z:g.tfm"}));
  EXPECT_EQ(found(t + "//", "g.tfm"), "z");
}

TEST_F(treesearch, NamesPastTheCandidateBufferAreFatal) {
  std::string t = maketempdir();
  std::string deep = t;
  while (deep.size() < 230) deep += "/dddddddddd";
  writetreefile(deep + "/f.tfm", "deep");
  EXPECT_EQ(found(t + "//", "f.tfm"), "deep");
  std::string name(255 - deep.size(), 'n');
  writetreefile(deep + "/" + name, "too long");
  ASSERT_EQ(readfile(deep + "/" + name), "too long");
  restart();   // a new run: the index of the last one does not hold the name
  EXPECT_EQ(exitstatus([&] { found(t + "//", name.c_str()); }), 1) << errtext();
  EXPECT_NE(errtext().find("zarvo: ! overran allocated storage in search()\n"), std::string::npos);
}

}  // namespace
