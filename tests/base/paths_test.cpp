#include "base/paths.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "testutil.h"

namespace {

// The support library's list of temporary directories must be built before
// its cleanup object, or the list is gone when the cleanup runs at exit.
// Building it during static initialisation of this program does that.
const std::string earlytempdir = maketempdir();

// Sets or unsets environment variables for one test and restores them after.
class envguard {
 public:
  void set(const char* name, const char* value) {
    save(name);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~envguard() {
    for (auto& [name, had, value] : saved_) {
      if (had)
        setenv(name.c_str(), value.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  void save(const char* name) {
    const char* v = std::getenv(name);
    saved_.push_back({name, v != nullptr, v ? v : ""});
  }
  struct entry {
    std::string name;
    bool had;
    std::string value;
  };
  std::vector<entry> saved_;
};

class pathsearch : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
  }
  // The candidates a failing search tries, from the -d 2 trace.
  std::vector<std::string> tried(const char* path, const char* name) {
    drv.debugmask = 2;
    size_t before = errtext().size();
    FILE* f = search(path, name, "r");
    if (f) std::fclose(f);
    return traced(before);
  }
  std::vector<std::string> traced(size_t before) {
    std::vector<std::string> lines;
    std::string t = errtext().substr(before);
    const std::string prefix = "Trying to open ";
    for (size_t p = 0; (p = t.find(prefix, p)) != std::string::npos;) {
      size_t e = t.find('\n', p);
      lines.push_back(t.substr(p + prefix.size(), e - p - prefix.size()));
      p = e;
    }
    return lines;
  }
  envguard env;
};

using lines = std::vector<std::string>;

TEST_F(pathsearch, mergepathreplacesemptyelements) {
  struct {
    const char* value;
    const char* result;
  } cases[] = {
      {"", "cur"},        {";x", "cur;x"},          {"x;", "x;cur"},
      {"a;;b", "a;cur;b"}, {";", "cur;cur"},        {"a", "a"},
      {";;", "cur;cur;cur"}, {"a;b", "a;b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_STREQ(mergepath(c.value, "cur"), c.result);
  }
  const char* cur = "cur";
  EXPECT_EQ(mergepath(nullptr, cur), cur);
}

TEST_F(pathsearch, environmentoverridesandmergeswithconfiguredpaths) {
  env.set("TEXFONTS", ";d:\\fonts");
  env.set("TEXPKS", nullptr);
  env.set("TEXPACKED", "p1");
  env.set("PKFONTS", "p2");
  env.set("VFFONTS", "vf;");
  env.set("TEXINPUTS", nullptr);
  env.set("ZARVOHEADERS", "a;;b");
  env.set("TEXPICTS", "");
  env.set("TEXCONFIG", "cfgdir");
  paths.tfmpath = "t:\\tfm";
  readenvpaths(1);
  EXPECT_STREQ(paths.tfmpath, "t:\\tfm;d:\\fonts");
  EXPECT_STREQ(paths.pkpath, "p1");                 // TEXPACKED when TEXPKS is unset
  EXPECT_STREQ(paths.vfpath, "vf;c:\\texfonts\\vf");
  EXPECT_STREQ(paths.figpath, ".;..;c:\\emtex\\texinput");
  EXPECT_STREQ(paths.headerpath, "a;.;c:\\emtex\\ps;b");
  EXPECT_STREQ(paths.pictpath, ".");
  EXPECT_STREQ(paths.configpath, ".;c:\\emtex\\ps");  // only readenvpaths(0) reads TEXCONFIG
  readenvpaths(0);
  EXPECT_STREQ(paths.configpath, "cfgdir");

  resetpaths();
  env.set("TEXPKS", "p0");
  readenvpaths(1);
  EXPECT_STREQ(paths.pkpath, "p0");

  // The merged font path is searched in order: configured part first.
  EXPECT_EQ(tried(paths.tfmpath, "cmr10.tfm"),
            (lines{"c:\\emtex\\tfm\\cmr10.tfm", "d:\\fonts\\cmr10.tfm"}));
}

TEST_F(pathsearch, candidatesforelements) {
  env.set("HOME", "/home/u");
  EXPECT_EQ(tried("", "f"), (lines{".\\f"}));
  EXPECT_EQ(tried(";;", "f"), (lines{".\\f", ".\\f", ".\\f"}));
  EXPECT_EQ(tried("a;", "f"), (lines{"a\\f", ".\\f"}));
  EXPECT_EQ(tried("a\\;b", "f"), (lines{"a\\f", "b\\f"}));     // no second backslash
  EXPECT_EQ(tried("x:\\dir", ""), (lines{"x:\\dir"}));         // no name: the element alone
  EXPECT_EQ(tried("~\\tex;~", "f"), (lines{"/home/u\\tex\\f", "/home/u\\f"}));
}

// ":" separates elements as ";" does, except after a single letter at the
// start of an element, where it makes a drive letter.
TEST_F(pathsearch, colonseparatesexceptafteradriveletter) {
  env.set("HOME", "/home/u");
  EXPECT_EQ(tried("/a/tfm:c:\\emtex\\tfm;/b:d:x", "f"),
            (lines{"/a/tfm\\f", "c:\\emtex\\tfm\\f", "/b\\f", "d:x\\f"}));
  EXPECT_EQ(tried("ab:c;x:", "f"), (lines{"ab\\f", "c\\f", "x:\\f"}));
  EXPECT_EQ(tried("~:~/tex::", "f"), (lines{"/home/u\\f", "/home/u/tex\\f", ".\\f", ".\\f"}));
  // Empty elements stand for the path merged into, with either separator.
  struct {
    const char* value;
    const char* result;
  } merges[] = {{":x", "cur:x"}, {"xy:", "xy:cur"}, {"ab::cd", "ab:cur:cd"}, {"c:", "c:"},
                {"c:;", "c:;cur"}, {"/a:c:\\t;", "/a:c:\\t;cur"}};
  for (const auto& m : merges) EXPECT_STREQ(mergepath(m.value, "cur"), m.result) << m.value;
  // Patterns of the bitmap font path too.
  drv.debugmask = 2;
  size_t before = errtext().size();
  EXPECT_EQ(formatsearch("/pk/%d/%f.%p:c:\\pk\\%f.%p", "cmr10.300pk", "rb", "cmr10", 300), nullptr);
  EXPECT_EQ(traced(before), (lines{"/pk/300/cmr10.pk", "c:\\pk\\cmr10.pk"}));
}

// A search that finds nothing says why: absent along the path, or the first
// candidate that is there but cannot be opened.
TEST_F(pathsearch, reasonofafailedsearch) {
  std::string dir = maketempdir();
  ASSERT_EQ(std::system(("mkdir '" + dir + "/f'").c_str()), 0);   // a folder, not a file
  std::string path = "nowhere;" + dir;
  EXPECT_EQ(search(path.c_str(), "g", "r"), nullptr);
  EXPECT_EQ(searchreason(path.c_str(), "g"), "along " + path + ": No such file or directory");
  EXPECT_EQ(search(path.c_str(), "f", "r"), nullptr);
  EXPECT_EQ(searchreason(path.c_str(), "f"), dir + "\\f: Is a directory");
  EXPECT_EQ(search(path.c_str(), "/nonexistent/x", "r"), nullptr);
  EXPECT_EQ(searchreason(path.c_str(), "/nonexistent/x"), "/nonexistent/x: No such file or directory");
}

TEST_F(pathsearch, tildewithouthomeisthecurrentdirectory) {
  env.set("HOME", nullptr);
  EXPECT_EQ(tried("~\\tex", "f"), (lines{".\\tex\\f"}));
  // The home directory is read once and kept.
  env.set("HOME", "/later");
  EXPECT_EQ(tried("~", "f"), (lines{".\\f"}));
}

TEST_F(pathsearch, tildeusernameisfatal) {
  EXPECT_EQ(exitstatus([&] { tried("a;~user\\tex", "f"); }), 1);
  EXPECT_NE(errtext().find("Trying to open a\\f\n"), std::string::npos);
  EXPECT_NE(errtext().find("zarvo: ! ~username in path???\n"), std::string::npos);
}

// The POSIX spellings of the names and elements the DOS ones allow: a
// leading "/" opens the name directly as a leading backslash does, and a
// "/" ends the (empty) user name after "~".  Names and directories in another
// letter case than on the disk are found too.
TEST_F(pathsearch, posixspellingsandlettercase) {
  std::string home = maketempdir(), other = maketempdir();
  ASSERT_EQ(runshell("mkdir -p '" + home + "/tex' '" + other + "/Fonts'").status, 0);
  writefile(home + "/tex/f.tfm", "home");
  writefile(other + "/h.pro", "other");
  writefile(other + "/Fonts/cmr10.tfm", "fonts");
  env.set("HOME", home.c_str());
  struct {
    std::string path;
    std::string name;
    const char* content;
    std::string found;   // foundname afterwards
  } cases[] = {
      {"nowhere", other + "/h.pro", "other", other + "/h.pro"},
      {"~/tex", "f.tfm", "home", home + "/tex\\f.tfm"},
      {"~\\tex", "f.tfm", "home", home + "\\tex\\f.tfm"},
      {"nowhere", other + "/fonts/CMR10.TFM", "fonts", other + "/fonts/CMR10.TFM"},
      {other + "\\FONTS", "CMR10.TFM", "fonts", other + "\\FONTS\\CMR10.TFM"},
      // Every element is tried as spelled and then without regard to case.
      {other + "/fonts;" + other, "H.Pro", "other", other + "\\H.Pro"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.name);
    std::strcpy(paths.foundname, "old");
    FILE* f = search(c.path.c_str(), c.name.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_GT(std::fread(buf, 1, sizeof buf - 1, f), 0u);
    std::fclose(f);
    EXPECT_STREQ(buf, c.content);
    EXPECT_EQ(std::string(paths.foundname), c.found);
  }
  // A user name still ends at either separator.
  EXPECT_EQ(exitstatus([&] { tried("~user/tex", "f"); }), 1);
  EXPECT_NE(errtext().find("zarvo: ! ~username in path???\n"), std::string::npos);
}

TEST_F(pathsearch, candidatelimitis256bytes) {
  // element + "\" + name + terminator
  std::string fits(249, 'd');
  EXPECT_EQ(tried(fits.c_str(), "f1234").size(), 1u);  // 249 + 1 + 5 + terminator = 256
  std::string over(250, 'd');
  EXPECT_EQ(exitstatus([&] { tried(over.c_str(), "f1234"); }), 1);
  EXPECT_NE(errtext().find("zarvo: ! overran allocated storage in search()\n"), std::string::npos);
}

TEST_F(pathsearch, driveletterandbackslashnamesaretriedoncedirectly) {
  std::string dir = maketempdir();
  writefile(dir + "/here.txt", "x");
  std::string dosname = dir + "/here.txt";
  for (char& c : dosname)
    if (c == '/') c = '\\';
  drv.debugmask = 2 | 64;
  size_t before = errtext().size();
  std::strcpy(paths.foundname, "old");
  EXPECT_EQ(search("a;b", "q:\\nothere.tfm", "r"), nullptr);
  EXPECT_STREQ(paths.foundname, "old");
  EXPECT_EQ(errtext().substr(before), "<q:\\nothere.tfm(r)> failed\n");

  FILE* f = search("a;b", dosname.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_STREQ(paths.foundname, dosname.c_str());
  EXPECT_TRUE(traced(before).empty());
}

TEST_F(pathsearch, findsthefirstexistingcandidateandrecordsit) {
  std::string a = maketempdir(), b = maketempdir();
  writefile(b + "/x.pro", "b");
  std::string path = a + ";" + b;
  drv.debugmask = 64;
  size_t before = errtext().size();
  FILE* f = search(path.c_str(), "x.pro", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'b');
  std::fclose(f);
  EXPECT_EQ(std::string(paths.foundname), b + "\\x.pro");
  EXPECT_EQ(errtext().substr(before),
            "<" + a + "\\x.pro(r)> failed\n<" + b + "\\x.pro(r)> succeeded\n");
}

TEST_F(pathsearch, formatsearchexpandsformatcharacters) {
  drv.debugmask = 2;
  size_t before = errtext().size();
  drv.hres = 360;
  EXPECT_EQ(formatsearch(paths.pkpath, "cmr10.300pk", "rb", "cmr10", 300), nullptr);
  EXPECT_EQ(formatsearch("a\\%b\\%f.%d%p;dir;100%%\\%f", "n.pk", "rb", "cmr10", 329), nullptr);
  EXPECT_EQ(traced(before),
            (lines{"c:\\texfonts\\pixel.lj\\300dpi\\cmr10.pk", "a\\360\\cmr10.329pk", "dir\\n.pk",
                   "100%\\cmr10"}));
  EXPECT_EQ(paths.foundname[0], 0);
}

TEST_F(pathsearch, formatsearchmodes) {
  drv.debugmask = 2;
  size_t before = errtext().size();
  drv.hres = 300;
  formatsearch("%m\\%f", "", "rb", "f", 300);
  EXPECT_STREQ(paths.mfmode, "imagen");
  drv.hres = 635;   // the chosen mode is kept
  formatsearch("%m\\%f", "", "rb", "f", 300);
  EXPECT_EQ(traced(before), (lines{"imagen\\f", "imagen\\f"}));

  struct {
    int hres;
    const char* mode;
  } modes[] = {{400, "nexthi"}, {635, "linolo"}, {1270, "linohi"}, {2540, "linosuper"}};
  for (const auto& m : modes) {
    paths.mfmode = nullptr;
    drv.hres = static_cast<int16_t>(m.hres);
    formatsearch("%m", "", "rb", "f", 1);
    EXPECT_STREQ(paths.mfmode, m.mode);
  }
  paths.mfmode = "ljfour";
  before = errtext().size();
  formatsearch("%m", "", "rb", "f", 1);
  EXPECT_EQ(traced(before), (lines{"ljfour"}));
}

TEST_F(pathsearch, formatsearchfatals) {
  struct {
    const char* path;
    int hres;
    const char* text;
  } cases[] = {
      {"a;%m\\%f", 600, "zarvo: ! MF mode not set, but used in pk path\n"},
      {"%q", 300, "zarvo: ! bad format character in pk path\n"},
      {"ok;abc%", 300, "zarvo: ! bad format character in pk path\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    paths.mfmode = nullptr;
    drv.hres = static_cast<int16_t>(c.hres);
    size_t before = errtext().size();
    EXPECT_EQ(exitstatus([&] { formatsearch(c.path, "x", "rb", "f", 600); }), 1);
    EXPECT_EQ(errtext().substr(before), c.text);
  }
}

}  // namespace

namespace {

// Secure mode: which names from the document may be opened, and the one
// warning a refused name gets however often the document gives it.
TEST_F(pathsearch, securemodeacceptsonlyrelativenameswithoutparents) {
  struct {
    const char* name;
    bool allowed;
  } cases[] = {
      {"fig.eps", true},        {"sub/fig.eps", true},     {"sub\\fig.eps", true},
      {"./fig.eps", true},      {"a..b/x..", true},        {"...", true},
      {"x~y", true},            {"c", true},               {"/etc/passwd", false},
      {"\\etc\\passwd", false}, {"c:x.eps", false},        {"C:\\x.eps", false},
      {"~/x.eps", false},       {"~root/x", false},        {"../x.bmp", false},
      {"..", false},            {"sub/../../x", false},    {"sub\\..\\x", false},
      {"sub/..", false},        {"a/..\\b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drv.safemode = false;
    EXPECT_TRUE(documentname(c.name));
    drv.safemode = true;
    EXPECT_EQ(documentname(c.name), c.allowed);
  }
  startpool();
  EXPECT_FALSE(documentfile("/etc/passwd"));
  EXPECT_FALSE(documentfile("/etc/passwd"));
  EXPECT_FALSE(documentfile("../x"));
  EXPECT_TRUE(documentfile("x"));
  EXPECT_EQ(errtext(),
            "zarvo: Secure mode: file /etc/passwd named by the document is not read (only "
            "relative names without \"..\")\n"
            "zarvo: Secure mode: file ../x named by the document is not read (only relative "
            "names without \"..\")\n");
}

}  // namespace

namespace {

// A document's font area is one directory: no tree mark survives in it.
TEST_F(pathsearch, fontareaisnevertree) {
  startpool();
  for (const auto& [area, path] : std::vector<std::pair<const char*, const char*>>{
           {"fonts/", "fonts/"}, {"///", "/"}, {"a//b\\\\c/", "a/b\\c/"}, {"x!!/", "x!/"},
           {"/usr//share!!!!/", "/usr/share!/"}}) {
    SCOPED_TRACE(area);
    EXPECT_STREQ(areapath(area), path);
  }
}

}  // namespace
