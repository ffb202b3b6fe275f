#include "driver/config.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/paths.h"
#include "driver/driver.h"
#include "output/output.h"
#include "testutil.h"

namespace {

class config : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
    dir = maketempdir();
    paths.configpath = poolstring(dir.c_str());
  }
  // Reads text as the configuration file "test.cfg".
  void readtext(const std::string& text) {
    writefile(dir + "/test.cfg", text);
    readconfig("test.cfg");
  }
  // Reads text and returns the exit status (-1 when the file was read).
  int status(const std::string& text) {
    return exitstatus([&] { readtext(text); });
  }
  std::string dir;
};

TEST_F(config, flagsdependonlyonthecharacterafterthekey) {
  struct {
    const char* line;
    bool value;
  } cases[] = {{"N", true}, {"N1", true}, {"N0", false}, {"N 0", true}, {"Nx", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    drv.nocomments = !c.value;
    readtext(std::string(c.line) + "\n");
    EXPECT_EQ(drv.nocomments, c.value);
  }
  readtext("a\nF\nI\nK\nq\nr\nU\nZ\n");
  EXPECT_TRUE(drv.conservemem && drv.filtermode && drv.noprinterenv && drv.pullcomments &&
              drv.silent && drv.reversepages && drv.longform && drv.compressfonts);
  readtext("a0\nf0\nI0\nK0\nQ0\nr0\nU0\nZ0\n");
  EXPECT_FALSE(drv.conservemem || drv.filtermode || drv.noprinterenv || drv.pullcomments ||
               drv.silent || drv.reversepages || drv.longform || drv.compressfonts);
  readtext("j0\n");
  EXPECT_FALSE(drv.subsetfonts);
  readtext("j\n");
  EXPECT_TRUE(drv.subsetfonts);
  readtext("s0\n");   // "s" turns the enclosure on whatever follows
  EXPECT_TRUE(drv.safetysave);
}

TEST_F(config, numbersandtexts) {
  drv.fontmem = -1000;
  readtext(
      "D 600\nX400\nb 12\ne 2\ni 7\nm 500000\nM ljfour\no  out.ps\nO 1in,-2pt\n"
      "x 2000\nW  look here \np mymap.map\n");
  EXPECT_EQ(drv.hres, 400);
  EXPECT_EQ(drv.vres, 600);
  EXPECT_EQ(drv.pagerepeat, 12);
  EXPECT_EQ(drv.maxdrifth, 2);
  EXPECT_EQ(drv.maxdriftv, 2);
  EXPECT_TRUE(drv.separatefiles);
  EXPECT_EQ(drv.sectionlimit, 7);
  // The header memory charged so far stays in fontmem, which the main
  // sequence takes off once: it is not taken here too.
  EXPECT_EQ(drv.swmem, 500000);
  EXPECT_EQ(drv.fontmem, -1000);
  EXPECT_STREQ(paths.mfmode, "ljfour");
  EXPECT_STREQ(drv.outputname, "out.ps");
  EXPECT_FALSE(drv.sendctrld);
  EXPECT_EQ(drv.offsetx, 4736286);
  EXPECT_EQ(drv.offsety, -131072);
  EXPECT_EQ(drv.mag, 2000);
  EXPECT_EQ(drv.magmode, 1);
  EXPECT_STREQ(cfg.configmessage, "look here ");
  EXPECT_STREQ(drv.fontmapname, "mymap.map");

  readtext("i\ny 1200\nY 300\nW\no lpt1:\n");
  EXPECT_EQ(drv.sectionlimit, 0);
  EXPECT_EQ(drv.mag, 1200);
  EXPECT_EQ(drv.magmode, -1);
  EXPECT_EQ(drv.vres, 300);
  EXPECT_EQ(cfg.configmessage, nullptr);
  EXPECT_STREQ(drv.outputname, "lpt1:");
  EXPECT_TRUE(drv.sendctrld);       // a device: end with control-D
  EXPECT_EQ(errtext(), "");
}

TEST_F(config, commentsandalastlinewithoutlineend) {
  // A line that begins with a space is skipped like the comment lines; were "  D 5" read as a
  // setting, it would end the run with status 1.
  EXPECT_EQ(status("\n# x\n* x\n; x\n= x\n  D 5\n\nD 720"), -1);
  EXPECT_EQ(drv.hres, 720);
  readtext("D 360\r\no lpt2:\r\n");   // DOS line ends
  EXPECT_EQ(drv.hres, 360);
  EXPECT_TRUE(drv.sendctrld);
}

TEST_F(config, pathsmergewiththeirformervalue) {
  // An empty element stands for the path as it was: "V v1;" gives v1 plus the default, and "v ;v2"
  // then appends v2 to that result. P has no empty element here, so its text replaces the old
  // path.
  readtext("T ;d:\\tfm\nP p:\\%f.%p\nV v1;\nv ;v2\nS s\nH ;h\n");
  EXPECT_STREQ(paths.tfmpath, "c:\\emtex\\tfm;d:\\tfm");
  EXPECT_STREQ(paths.pkpath, "p:\\%f.%p");
  EXPECT_STREQ(paths.vfpath, "v1;c:\\texfonts\\vf;v2");
  EXPECT_STREQ(paths.figpath, "s");
  EXPECT_STREQ(paths.headerpath, ".;c:\\emtex\\ps;h");
}

TEST_F(config, faultylinesendtherun) {
  // Covers values outside a range, missing values, text where a number belongs and unknown keys. A
  // leading tab is an error here, although a leading space marks a skipped line.
  const char* lines[] = {"D 5", "D 10001", "Dx", "X 9", "Y 20000", "b 0", "b 1001", "b",
                         "e -1", "m lots", "x", "T", "h", "M", "k", "\tD 300", "%!"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    size_t before = errtext().size();
    EXPECT_EQ(status(std::string("D 300\n") + line + "\nD 600\n"), 1);
    EXPECT_EQ(errtext().substr(before),
              std::string("zarvo: Error in config file:\n") + line + "\n");
    EXPECT_EQ(drv.hres, 300);
  }
}

TEST_F(config, paperlinesandtheircode) {
  readtext(
      "@ a4size 210mm,297mm\n@+ ! %%PaperSize: A4\n@+   a4 setup\n"
      "@ wide\t11in 8.5in\n* comment\n@+ lost\n");
  EXPECT_EQ(errtext(),
            "zarvo: can't have @+ in config file not immediately following a non-@ line\n");
  paperrec* wide = out.paperlist;
  ASSERT_NE(wide, nullptr);
  EXPECT_STREQ(wide->name, "wide");
  EXPECT_EQ(wide->width, 52099146);
  EXPECT_EQ(wide->height, 40258431);
  EXPECT_STREQ(wide->code, "");
  paperrec* a4 = wide->next;
  ASSERT_NE(a4, nullptr);
  EXPECT_STREQ(a4->name, "a4size");
  EXPECT_EQ(a4->width, 39158280);
  EXPECT_EQ(a4->height, 55380996);
  EXPECT_STREQ(a4->code, "\n! %%PaperSize: A4\na4 setup");
  EXPECT_EQ(a4->next, nullptr);

  // A later file continues the list; a bare "@" forgets everything before it.
  readtext("@ one 1in 1in\n");
  EXPECT_STREQ(out.paperlist->name, "one");
  EXPECT_EQ(out.paperlist->next, wide);
  readtext("@\n@ two 2in 2in\n");
  EXPECT_STREQ(out.paperlist->name, "two");
  EXPECT_EQ(out.paperlist->next, nullptr);
  // "@+" at the start of a file follows no paper line.
  size_t before = errtext().size();
  readtext("@+ x\n");
  EXPECT_NE(errtext().find("can't have @+", before), std::string::npos);
  // A bare "@" between a paper and its code lines leaves nothing to continue.
  before = errtext().size();
  readtext("@ three 3in 3in\n@\n@+ x\n");
  EXPECT_EQ(out.paperlist, nullptr);
  EXPECT_EQ(errtext().substr(before), "");
}

TEST_F(config, papercodegrowspasttheblockofthepool) {
  // The code's lines go on in a new block of the pool when the current one
  // is full, the code moving with them; the name stays where it was.
  std::string line(300, 'c');
  std::string text = "@ big 1in 1in\n";
  for (int i = 0; i < 200; ++i) text += "@+ " + line + "\n";
  readtext(text);
  ASSERT_NE(out.paperlist, nullptr);
  EXPECT_STREQ(out.paperlist->name, "big");
  std::string want;
  for (int i = 0; i < 200; ++i) want += "\n" + line;
  EXPECT_EQ(std::string(out.paperlist->code), want);
  EXPECT_GT(drv.poolblocks, 2);
}

TEST_F(config, lastresortsizes) {
  readtext("R 300 360\t432\n");
  EXPECT_EQ(drv.lastresort[0], 300);
  EXPECT_EQ(drv.lastresort[1], 360);
  EXPECT_EQ(drv.lastresort[2], 432);
  EXPECT_EQ(drv.lastresort[3], 32000);
  readtext("R 600 600\n");    // replaces the list; equal sizes are allowed
  EXPECT_EQ(drv.lastresort[0], 600);
  EXPECT_EQ(drv.lastresort[1], 600);
  EXPECT_EQ(drv.lastresort[2], 32000);
  EXPECT_FALSE(drv.safemode);   // sizes leave secure mode alone
  // "R" without sizes empties the list and turns secure mode on (as -R).
  readtext("R  \n");
  EXPECT_EQ(drv.lastresort[0], 32000);
  EXPECT_TRUE(drv.safemode);
  readtext("R 300\n");
  EXPECT_TRUE(drv.safemode);    // and nothing turns it off

  size_t before = errtext().size();
  EXPECT_EQ(status("R 300 200\n"), 1);
  EXPECT_EQ(errtext().substr(before),
            "zarvo: last resort sizes (R) must be sorted\nzarvo: Error in config file:\nR 300 200\n");
  before = errtext().size();
  EXPECT_EQ(status("R 300 3x0\n"), 1);
  EXPECT_EQ(errtext().substr(before), "zarvo: ! only numbers expected on `R' line in config!\n");
  // Beyond the 39 sizes that fit before the end mark.
  std::string many = "R";
  for (int i = 0; i < 40; ++i) many += " 300";
  EXPECT_EQ(status(many + "\n"), 1);
  EXPECT_NE(errtext().find("Error in config file:"), std::string::npos);
}

TEST_F(config, commandsarereportednotrun) {
  readtext("E touch x\n");
  EXPECT_EQ(errtext(), "zarvo: Windows can't do system(\" touch x\");\n");
}

TEST_F(config, whichfileisread) {
  // A missing file is silent.
  readconfig("nothere.cfg");
  EXPECT_EQ(errtext(), "");
  // No name: zarvo.ini in the home directory.
  const char* oldhome = std::getenv("HOME");
  std::string saved = oldhome ? oldhome : "";
  setenv("HOME", dir.c_str(), 1);
  writefile(dir + "/zarvo.ini", "D 1200\n");
  readconfig(nullptr);
  if (oldhome)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
  EXPECT_EQ(drv.hres, 1200);
  // With a printer set, its file is read whatever name is passed.
  writefile(dir + "/config.lj", "D 600\n");
  drv.printername = "lj";
  // test.cfg was not written in this test, so the 600 can come from config.lj alone.
  readconfig("test.cfg");
  EXPECT_EQ(drv.hres, 600);
  drv.printername = "none";
  EXPECT_EQ(exitstatus([] { readconfig("test.cfg"); }), 1);
  EXPECT_NE(errtext().find("zarvo: ! no such printer (can't find corresponding config file)\n"),
            std::string::npos);
}

TEST_F(config, defaultconfigurationinstalledwiththeprogram) {
  std::string installed = std::string(ZARVO_BUILD_DIR) + "/share/zarvo/drives/c/emtex/ps";
  paths.configpath = poolstring(installed.c_str());
  readconfig("config.ps");
  EXPECT_EQ(errtext(), "");
  out.paperlist = static_cast<paperrec*>(reverselist(out.paperlist));
  ASSERT_NE(out.paperlist, nullptr);
  EXPECT_STREQ(out.paperlist->name, "letter");
  EXPECT_EQ(out.paperlist->width, 40258431);
  EXPECT_EQ(out.paperlist->height, 52099146);
  bool a4 = false;
  for (paperrec* p = out.paperlist; p; p = p->next)
    if (std::strcmp(p->name, "a4") == 0) a4 = p->width == 39158280 && p->height == 55380996;
  EXPECT_TRUE(a4);
  EXPECT_EQ(drv.swmem, 32000000);
  EXPECT_EQ(drv.hres, 300);
}

}  // namespace
