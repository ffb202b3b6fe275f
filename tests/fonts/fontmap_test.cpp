// The font map: fields of a map line, comments, lookup order between map
// files, the limits of a line and of its download list, damaged files; and
// binding a font to its entry.
#include "fonts/fontmap.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/paths.h"
#include "driver/config.h"
#include "driver/driver.h"
#include "dvi/dvi.h"
#include "output/output.h"
#include "testutil.h"
#include "tfmwriter.h"

namespace {

class fontmap : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
    dir = maketempdir();
    paths.configpath = poolstring(dir.c_str());
    paths.headerpath = paths.configpath;
    paths.tfmpath = paths.configpath;
    poolmark = drv.poolnext;
  }
  // Reads text as the map file "test.map".
  void readmap(const std::string& text, const char* name = "test.map") {
    writefile(dir + "/" + name, text);
    readfontmap(name);
  }
  static int entries() {
    int n = 0;
    for (psfontrec* b : res.residentfonts)
      for (psfontrec* e = b; e; e = e->next) n++;
    return n;
  }
  static std::string text(const char* s) { return s ? s : "(none)"; }
  std::string dir;
  char* poolmark = nullptr;   // the pool after the paths
};

TEST_F(fontmap, LineGivesNamesSetupCodeAndDownloadFiles) {
  struct {
    const char* line;
    const char* psname;
    const char* setup;      // nullptr: none
    const char* downloads;  // nullptr: none
  } cases[] = {
      {"f CMR10 \"enc ReEncodeFont\" <a.enc <b.pfb", "CMR10", "enc ReEncodeFont", "a.enc b.pfb"},
      {"f", "f", nullptr, nullptr},
      {"f A B C", "C", nullptr, nullptr},
      {"f \"one\" A \"two\"", "A", "two", nullptr},
      // The forms of current distributions: the whole font, an encoding.
      {"f A <<whole.pfb <[code.enc <plain.pfa", "A", nullptr, "whole.pfb code.enc plain.pfa"},
      {"f A \" .167 SlantFont TeXBase ReEncodeFont \" <6r.enc", "A",
       " .167 SlantFont TeXBase ReEncodeFont ", "6r.enc"},
      {"f A \"no closing quote", "A", "no closing quote", nullptr},
      {"f \"s\"A", "A", "s", nullptr},
      {"f\tA\t<a.pfb\r", "A", nullptr, "a.pfb"},
      {"f A <", "A", nullptr, nullptr},
      {"f A \"\"", "A", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    resetresident();
    readmap(std::string(c.line) + "\n");
    psfontrec* e = findresident("f");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->mapname, "f");
    EXPECT_STREQ(e->postscriptname, c.psname);
    EXPECT_EQ(text(e->setupcode), text(c.setup));
    EXPECT_EQ(text(e->downloadfiles), text(c.downloads));
    EXPECT_EQ(entries(), 1);
  }
}

TEST_F(fontmap, CommentsAndLinesWithoutANameMakeNoEntry) {
  readmap(" f A\n\tf B\n*f C\n#f D\n;f E\n\n<a.pfb\n\"code\" <b.pfb\n%f F\n");
  // A percent sign is no comment: "%f" is a name.
  EXPECT_EQ(entries(), 1);
  ASSERT_NE(findresident("%f"), nullptr);
  EXPECT_STREQ(findresident("%f")->postscriptname, "F");
  EXPECT_EQ(findresident("f"), nullptr);
  // A missing map is no error.
  resetresident();
  readfontmap("absent.map");
  EXPECT_EQ(entries(), 0);
  EXPECT_EQ(errtext(), "");
}

TEST_F(fontmap, HashAndExactLookup) {
  EXPECT_EQ(fonthash(""), 12);
  EXPECT_EQ(fonthash("a"), (2 * 12 + 'a') % 73);
  EXPECT_EQ(fonthash("\xff"), (2 * 12 + 255) % 73);   // characters count 0 to 255
  readmap("cmr10 CMR\n");
  EXPECT_NE(findresident("cmr10"), nullptr);
  EXPECT_EQ(findresident("CMR10"), nullptr);
  EXPECT_EQ(findresident("cmr1"), nullptr);
}

// The start-up order: "p +" maps read by the configuration at once, then
// the chains reversed, the main map read, the chains reversed again.
TEST_F(fontmap, PlusMapsComeFirstAndTheMainMapsFirstLineWins) {
  writefile(dir + "/plus1.map", "f Plus1\nh H1\nh H2\n");
  writefile(dir + "/plus2.map", "f Plus2\n");
  writefile(dir + "/main.map", "f MainFirst\ng G1\ng G2\nf MainSecond\nh HMain\n");
  writefile(dir + "/test.cfg", "p +plus1.map\np +plus2.map\np main.map\n");
  readconfig("test.cfg");
  EXPECT_STREQ(drv.fontmapname, "main.map");
  reversebuckets();
  readfontmap(nullptr);
  reversebuckets();
  EXPECT_STREQ(findresident("f")->postscriptname, "Plus2");
  EXPECT_STREQ(findresident("g")->postscriptname, "G1");
  EXPECT_STREQ(findresident("h")->postscriptname, "H2");
}

// A distribution's map: 10,000 lines, each name defined twice in the main
// map (the first line wins) and some of them again in a "+" map (which
// wins); every entry is found, with its own fields.
TEST_F(fontmap, TenThousandLinesKeepTheirOrderOfPrecedence) {
  std::string main, plus;
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 5000; ++i) {
      std::string n = std::to_string(i);
      main += "font" + n + " Main" + std::to_string(pass) + "-" + n + " \"" + n +
              " SlantFont\" <enc" + n + ".enc <prog" + n + ".pfb\n";
    }
  for (int i = 0; i < 5000; i += 7) plus += "font" + std::to_string(i) + " Plus" + std::to_string(i) + "\n";
  writefile(dir + "/plus.map", plus);
  writefile(dir + "/psfonts.map", main);
  writefile(dir + "/test.cfg", "p +plus.map\n");
  readconfig("test.cfg");
  reversebuckets();
  readfontmap(nullptr);
  reversebuckets();
  EXPECT_EQ(entries(), 10000 + 715);
  EXPECT_EQ(errtext(), "");
  for (int i = 0; i < 5000; ++i) {
    std::string n = std::to_string(i);
    psfontrec* e = findresident(("font" + n).c_str());
    ASSERT_NE(e, nullptr) << n;
    if (i % 7 == 0) {
      EXPECT_EQ(std::string(e->postscriptname), "Plus" + n);
      EXPECT_EQ(e->downloadfiles, nullptr);
    } else {
      EXPECT_EQ(std::string(e->postscriptname), "Main0-" + n);
      EXPECT_EQ(text(e->setupcode), n + " SlantFont");
      EXPECT_EQ(text(e->downloadfiles), "enc" + n + ".enc prog" + n + ".pfb");
    }
  }
  EXPECT_EQ(findresident("font5000"), nullptr);
  EXPECT_GT(drv.poolblocks, 1);
}

TEST_F(fontmap, DownloadListKeepsTheFilesThatFitIn200Characters) {
  std::string n200(196, 'a'), n201(197, 'b');
  n200 += ".pfb";
  n201 += ".pfb";
  std::string files;
  for (int i = 0; i < 9; i++) files += " <file" + std::to_string(i) + std::string(15, 'x') + ".pfb";
  readmap("ok A <" + n200 + "\nover B <" + n201 + " <c.enc\nmany C" + files + "\n");
  EXPECT_EQ(text(findresident("ok")->downloadfiles), n200);
  // The file that does not fit is left out, a later one that does is kept.
  EXPECT_EQ(text(findresident("over")->downloadfiles), "c.enc");
  // 24 characters each: seven names and their spaces take 174, an eighth 199.
  std::string want;
  for (int i = 0; i < 8; i++)
    want += (i ? " file" : "file") + std::to_string(i) + std::string(15, 'x') + ".pfb";
  EXPECT_EQ(text(findresident("many")->downloadfiles), want);
  std::string err = errtext();
  EXPECT_NE(err.find("Font map test.map, line 2: download files longer than 200 characters; "
                     "the font is used without " + n201),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("line 3: download files longer than 200 characters; the font is used "
                     "without file8xxxxxxxxxxxxxxx.pfb"),
            std::string::npos)
      << err;
}

TEST_F(fontmap, OverlongLineKeepsItsFirst499Characters) {
  // The name, its PostScript name and blanks up to character 499; what follows
  // would be another entry if it were read as a line of its own.
  std::string line = "f A" + std::string(496, ' ') + "B g G";
  readmap(line + "\nh H\n");
  EXPECT_STREQ(findresident("f")->postscriptname, "A");
  EXPECT_EQ(findresident("g"), nullptr);
  EXPECT_STREQ(findresident("h")->postscriptname, "H");
  EXPECT_EQ(entries(), 2);
  EXPECT_NE(errtext().find("Font map test.map, line 1: longer than 499 characters; the rest is "
                           "ignored"),
            std::string::npos)
      << errtext();
}

// Whatever the bytes, the reader stays inside its buffers; a map larger than
// the string pool ends the run with the pool's message.
TEST_F(fontmap, DamagedMapsGiveAMessageOrEntriesNeverACrash) {
  std::string allbytes;
  for (int i = 0; i < 256; i++) allbytes += static_cast<char>(i);
  std::string many;
  for (int i = 0; i < 3000; i++) many += "font" + std::to_string(i) + " PSName" + std::to_string(i) + "\n";
  struct {
    const char* what;
    std::string bytes;
    bool fatal;
  } cases[] = {
      {"every byte value", allbytes + "\n" + allbytes, false},
      {"nul bytes inside a line", std::string("f A\0 <x.pfb\ng\0\0 B\n", 17), false},
      {"no line end at the end", "f A \"code", false},
      {"only a quote", "\"", false},
      {"only angle brackets", "< << <[ <\n", false},
      {"a line of 100000 characters", std::string(100000, '<'), false},
      {"a line of blanks and quotes", std::string(5000, '"') + "\n" + std::string(5000, ' '), false},
      {"more entries than the first pool block holds", many, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    resetresident();
    poolgiveback(poolmark);
    int status = exitstatus([&] { readmap(c.bytes); });
    EXPECT_EQ(status, c.fatal ? 1 : -1);
    if (c.fatal) {
      EXPECT_NE(errtext().find("! out of string space"), std::string::npos);
    }
    for (psfontrec* b : res.residentfonts)
      for (psfontrec* e = b; e; e = e->next) {
        EXPECT_NE(e->mapname[0], 0);
        EXPECT_LE(e->downloadfiles ? std::strlen(e->downloadfiles) : 0u, 200u);
      }
  }
}

class bindfont : public fontmap {
 protected:
  void SetUp() override {
    fontmap::SetUp();
    pg.tfmconv = 1.0 / 16;
    pg.hpixconv = 1.0 / 65536;
    pg.sizetolerance = 273;
    tfmdesc d;
    d.bc = 65;
    d.ec = 67;
    d.widths = {1 << 20, 0, 1 << 19};
    writetfm(dir + "/cmr10.tfm", d);
    writetfm(dir + "/cmr12.tfm", d);
    writetfm(dir + "/empty.tfm", tfmdesc{});
    for (const char* h : {"a.enc", "b.pfb", "c.pfb"}) writefile(dir + "/" + h, "%!\n");
  }
  fontrec* font(const char* name, const char* area = "") {
    fontrec* f = &fonts_.emplace_back();
    f->name = name;
    f->area = area;
    f->atsize = f->dsize = 655360;
    // Left over from an earlier loader: all of it must go.
    f->chars[10].packet = reinterpret_cast<uint8_t*>(f);
    f->chars[10].flags = 0xff;
    f->chars[66].dviwidth = 99;
    return f;
  }
  static std::vector<std::string> names(const namelist& l) {
    std::vector<std::string> v;
    for (namenode* p = l.head; p; p = p->next) v.push_back(p->name);
    return v;
  }
  std::deque<fontrec> fonts_;
};

TEST_F(bindfont, ResidentFontGetsWidthsNameFontCommentAndHeaders) {
  readmap("cmr10 CMR10 \"enc ReEncodeFont\" <a.enc <b.pfb\ncmr12 CMR10 <a.enc <c.pfb\n");
  // Read but not used: nothing reaches the document.
  EXPECT_TRUE(names(out.documentfonts).empty());
  EXPECT_TRUE(names(out.headerlist).empty());
  EXPECT_FALSE(res.needtexps);

  drv.debugmask = 4;
  char name[] = "cmr10";
  fontrec* f = font(name);
  EXPECT_EQ(bindresident(f), 2);   // two of the codes 65..67 exist
  psfontrec* e = findresident("cmr10");
  EXPECT_EQ(f->resident, e);
  EXPECT_EQ(f->name, e->mapname);
  EXPECT_EQ(f->chars[10].packet, nullptr);
  EXPECT_EQ(f->chars[10].flags, 0);
  EXPECT_EQ(f->chars[65].dviwidth, 655360);
  EXPECT_EQ(f->chars[65].escapement, 10);
  EXPECT_EQ(f->chars[65].flags, 1);
  EXPECT_EQ(f->chars[66].dviwidth, 0);
  EXPECT_EQ(f->loadstate, 1);
  EXPECT_TRUE(res.needtexps);
  EXPECT_NE(errtext().find("Font cmr10 <CMR10> is resident.\n"), std::string::npos);

  // A second TeX font on the same PostScript font: one comment entry, and
  // the shared file is sent once.
  EXPECT_EQ(bindresident(font("cmr12")), 2);
  EXPECT_EQ(names(out.documentfonts), std::vector<std::string>{"CMR10"});
  EXPECT_EQ(names(out.headerlist), (std::vector<std::string>{"a.enc", "b.pfb", "c.pfb"}));
}

TEST_F(bindfont, FontsThatAreNotResident) {
  readmap("cmr10 CMR10 <b.pfb\nempty EMPTY\ngone GONE <missing.pfb\n");
  // A font with a directory part is never resident, even when its name is
  // in the map.
  fontrec* withdir = font("cmr10", "fonts/");
  EXPECT_EQ(bindresident(withdir), 0);
  EXPECT_EQ(withdir->resident, nullptr);
  EXPECT_EQ(withdir->chars[66].dviwidth, 99);
  EXPECT_EQ(bindresident(font("cmr11")), 0);
  EXPECT_TRUE(names(out.documentfonts).empty());
  EXPECT_TRUE(names(out.headerlist).empty());
  EXPECT_FALSE(res.needtexps);

  // A metric file without characters still makes the font resident.
  EXPECT_EQ(bindresident(font("empty")), 1);
  // A download file that is not there ends the run.
  EXPECT_EQ(exitstatus([&] { bindresident(font("gone")); }), 1);
  EXPECT_NE(errtext().find("! Couldn't find header file missing.pfb"), std::string::npos);
}

}  // namespace
