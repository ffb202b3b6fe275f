// Figures: the comments a figure's first pass reads (its bitmap fonts with
// the characters it sets, its memory), the families of those fonts, and the
// fstore calls that tell the figure where its fonts are.
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "fonts/fonts.h"
#include "specialfixture.h"
#include "specials/figures.h"

namespace {

const std::string sample = ZARVO_SOURCE_DIR "/sample/fonts";

// 10 TeX points in PostScript points, and 12.
const char* const ten = "9.96264";
const char* const twelve = "11.955168";

class figures : public specialtest {
 protected:
  void SetUp() override {
    specialtest::SetUp();
    paths.tfmpath = poolstring((sample + "/tfm").c_str());
    paths.pkpath = poolstring((sample + "/pk/%ddpi/%f.%p").c_str());
    drv.mag = 1000;
    dvibuilder b;
    b.pre();
    feed({b.str()});
    takepreamble();
  }
  // Scans the comments of a figure with these lines.
  void scan(const std::string& lines) {
    file("f.eps", lines);
    scanfigurecomments("f.eps");
  }
  fontrec* find(const char* name, const char* figname) {
    for (fontrec* f = fonts.fontlist; f; f = f->next)
      if (std::string(f->name) == name && f->figname && std::string(f->figname) == figname)
        return f;
    return nullptr;
  }
  // The codes of f marked as used on the page.
  std::string marked(fontrec* f) {
    std::string r;
    for (int c = 0; c < 256; ++c)
      if (f->chars[c].flags & chonpage) r += (r.empty() ? "" : " ") + std::to_string(c);
    return r;
  }
  int32_t fontmemafter(const std::string& lines) {
    restart();
    scan(lines);
    return drv.fontmem;
  }
};

std::string font(const char* name, const char* size, const char* design, const char* table) {
  return std::string("%*Font: ") + name + " " + size + " " + design + " " + table + "\n";
}

TEST_F(figures, FontLinesDeclareFontsCharactersAndFamilies) {
  pg.pagevm = 5;
  scan("%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 0 0 10 10\n" +
       font("rm-lmbx10", ten, ten, "41:F0") + font("rm-lmbx10", twelve, ten, "00:8\r") +
       font("rm-lmri10", ten, ten, "FE:FFFF") + "%%EndComments\nnewpath\n" +
       font("rm-lmr10", ten, ten, "41:F"));
  fontrec* a = find("rm-lmbx10", ten);
  fontrec* b = find("rm-lmbx10", twelve);
  fontrec* c = find("rm-lmri10", ten);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(find("rm-lmr10", ten), nullptr);  // after the comment block
  EXPECT_EQ(a->atsize, 655359);
  EXPECT_EQ(marked(a), "65 66 67 68");
  EXPECT_EQ(marked(b), "0");
  EXPECT_EQ(marked(c), "254 255");  // the table ends at code 255
  for (fontrec* f : {a, b, c}) {
    EXPECT_EQ(f->usemark, figureonpage);
    EXPECT_EQ(f->psnum, 1);  // charged to the section
  }
  // One family per name and area, newest first.
  ASSERT_EQ(fig.nfamilies, 2);
  EXPECT_EQ(fig.families[0], b);
  EXPECT_EQ(b->famnext, a);
  EXPECT_EQ(a->famnext, nullptr);
  EXPECT_EQ(fig.families[1], c);
  EXPECT_TRUE(spc.needfinclude);
  EXPECT_EQ(pg.pagevm, 5 + 7);  // one for each character
  EXPECT_EQ(errtext(), "");
}

TEST_F(figures, UsageCommentsReplaceTheCharacterCharges) {
  struct {
    std::string lines;
    int32_t pagevm;
    const char* err;
  } cases[] = {
      {"%!\n%%VMusage: 1000 3000\n", 3000, ""},
      {"%!\n%%VMusage: 3000 1000\n", 3000, ""},
      {"%!\n%%VMusage 700\n%%VMusage: 20 30\n", 730, ""},
      {"%!\n" + font("rm-lmr10", ten, ten, "41:FF") + "%%VMusage: 100\n", 100, ""},
      {"%!\n" + font("rm-lmr10", ten, ten, "41:FF") + "%%VMusage:\n", 0,
       "zarvo: Missing data in VMusage comment\n"},
      {"%!\n%%VMusage\n", 0, "zarvo: Missing data in VMusage comment\n"},
      {"%!\n" + font("rm-lmr10", ten, ten, "41:FF"), 8, ""},
      // only the leading comment block is read
      {"%!\n\n%%VMusage: 9 9\n", 0, ""},
      {"/x 1 def\n%%VMusage: 9 9\n", 0, ""},
      {"", 0, ""},
      {std::string("\x80\x01\0\0%%VMusage: 9 9\n", 19), 0, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.lines);
    restart();
    scan(c.lines);
    EXPECT_EQ(pg.pagevm, c.pagevm);
    EXPECT_EQ(errtext(), c.err);
  }
  // A figure that is not there is passed over; the output pass reports it.
  restart();
  scanfigurecomments("nothere.eps");
  EXPECT_EQ(errtext(), "");
}

TEST_F(figures, BadFontLinesAreReported) {
  struct {
    std::string line;
    const char* err;
    bool declared;
  } cases[] = {
      {"%*Font: rm-lmr10\n", "rm-lmr10\nzarvo: No scaled size for included font\n", false},
      {"%*Font: rm-lmr10 0.00001 10\n", "rm-lmr10\nzarvo: No scaled size for included font\n",
       false},
      {"%*Font: rm-lmr10 10\n", "rm-lmr10\nzarvo: No design size for included font\n", false},
      {"%*Font: rm-lmr10 9.96264 x 41:F\n", "rm-lmr10\nzarvo: No design size for included font\n",
       false},
      {"%*Font:\n", "", false},
      {font("rm-lmr10", "10", ten, ""), "\nzarvo: Bad syntax in included font usage table\n", true},
      {font("rm-lmr10", "10", ten, "4:F0"),
       "4:F0\nzarvo: Bad syntax in included font usage table\n", true},
      {font("rm-lmr10", "10", ten, "41F0"),
       "41F0\nzarvo: Bad syntax in included font usage table\n", true},
      {font("rm-lmr10", "10", ten, "41:F0G"),
       "41:F0G\nzarvo: Bad syntax in included font usage table\n", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    restart();
    char* pool = drv.poolnext;
    scan("%!\n" + c.line);
    EXPECT_EQ(errtext(), c.err);
    fontrec* f = find("rm-lmr10", "10");
    EXPECT_EQ(f != nullptr, c.declared);
    if (f) {
      EXPECT_EQ(marked(f), "");  // declared, with no character
    } else {
      EXPECT_EQ(drv.poolnext, pool);  // the pool is given back
    }
  }
}

TEST_F(figures, FontsAreSharedByNameAreaAndSize) {
  // A DVI font at the size of a figure's becomes a figure font too, and is
  // downloaded once.
  fontrec* dvifont = newfontrec(0, 655360, 655360, "rm-lmr10", "");
  dvifont->next = fonts.fontlist;
  fonts.fontlist = dvifont;
  scan("%!\n" + font("rm-lmr10", ten, ten, "41:8"));
  EXPECT_EQ(find("rm-lmr10", ten), dvifont);
  // Another figure at the same size and size text shares the record; a
  // size within the tolerance but written differently is a new member.
  scan("%!\n" + font("rm-lmr10", ten, ten, "42:8") + font("rm-lmr10", "9.9627", ten, "43:8"));
  fontrec* other = find("rm-lmr10", "9.9627");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, dvifont);
  EXPECT_EQ(marked(dvifont), "65 66");
  ASSERT_EQ(fig.nfamilies, 1);
  EXPECT_EQ(fig.families[0], other);
  EXPECT_EQ(other->famnext, dvifont);
  int n = 0;
  for (fontrec* f = fonts.fontlist; f; f = f->next) ++n;
  EXPECT_EQ(n, 2);
}

TEST_F(figures, FamiliesCostMemoryAndAreLimited) {
  // Each font: its dictionary as any font's (charged once per section) and
  // 20; each family: 40 and the lengths of its name and area.
  scan("%!\n" + font("rm-lmbx10", ten, ten, "00:0"));
  fontrec* a = find("rm-lmbx10", ten);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(drv.fontmem, -(a->charslots + 298) - 20 - (9 + 40));
  int32_t left = drv.fontmem;
  scan("%!\n" + font("rm-lmbx10", twelve, ten, "00:0") + font("rm-lmbx10", twelve, ten, "00:0"));
  fontrec* b = find("rm-lmbx10", twelve);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(drv.fontmem, left - (b->charslots + 298) - 20);

  // 100 families fit, the 101st ends the run.
  restart();
  paths.tfmpath = dir.c_str();
  std::string lines = "%!\n";
  for (int i = 0; i <= 100; ++i) {
    std::string name = "f" + std::to_string(i);
    file(name + ".tfm", readfile(sample + "/tfm/rm-lmr10.tfm"));
    lines += font(name.c_str(), ten, ten, "00:0");
  }
  EXPECT_EQ(exitstatus([&] { scan(lines); }), 1);
  EXPECT_EQ(fig.nfamilies, 100);
  std::string err = errtext();
  EXPECT_EQ(err.substr(err.rfind("zarvo: ")), "zarvo: ! Too many fonts in included psfiles\n");
}

// emitfigurefonts for the families as the section output leaves them.
TEST_F(figures, FstoreNamesTheFontsTheSectionDefines) {
  auto member = [&](const char* name, const char* area, const char* figname, int psnum,
                    uint8_t usemark) {
    fontrec* f = newfontrec(0, 655360, 655360, name, area);
    f->figname = figname;
    f->psnum = static_cast<int16_t>(psnum);
    f->usemark = usemark;
    return f;
  };
  auto family = [&](std::vector<fontrec*> members) {
    for (size_t i = 0; i + 1 < members.size(); ++i) members[i]->famnext = members[i + 1];
    fig.families[fig.nfamilies++] = members[0];
  };
  std::string name29(29, 'n'), name30(30, 'n'), area80(80, 'd');
  family({member("rm-lmr10", "", "12", 2, 1), member("rm-lmr10", "", "10", 1, 1)});
  // only the members the section uses, from the first of them on
  family({member("cmsy10", "fig/", "8", 5, 0), member("cmsy10", "fig/", "10", 3, 1),
          member("cmsy10", "fig/", "7", 9, 4)});
  family({member("unused", "", "10", 4, 2)});
  family({member(name29.c_str(), "", "10", 6, 1)});
  family({member(name30.c_str(), "", "10", 7, 1)});
  family({member("a(b", "", "10", 8, 1)});
  family({member("x", area80.c_str(), "10", 63, 1)});
  capture();
  emitfigurefonts();
  std::string hex;
  for (char c : area80 + "x") {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(c));
    hex += b;
  }
  // No separator before a string, and a line end before a token that
  // needs one from column 58 on; the hexadecimal digits fill the lines.
  EXPECT_EQ(output(), "/rm-lmr10 12 /Fb 10 /Fa 2 fstore(fig/cmsy10)cvn 10 /Fc 1 fstore\n/" +
                          name29 + " 10 /Ff 1 fstore\n(" + name30 +
                          ")cvn 10 /Fg 1 fstore(a\\(b)cvn\n10 /Fh 1 fstore<" + hex.substr(0, 62) +
                          "\n" + hex.substr(62, 78) + "\n" + hex.substr(140) +
                          ">cvn 10 /Ga 1 fstore");
}

}  // namespace
