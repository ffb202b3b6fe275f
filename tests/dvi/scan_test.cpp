// Page scanning: memory costs of fonts and characters, the fit test and its
// three results, virtual-character nesting, structure errors, and section
// planning driven by the scan.
#include <functional>
#include <string>

#include "base/paths.h"
#include "fonts/fonts.h"
#include "pagefixture.h"
#include "pkwriter.h"
#include "tfmwriter.h"

namespace {

class scantest : public pagetest {
 public:
  // A document whose first page runs `body` with font 0 defined.
  void onepage(const std::function<void(dvibuilder&)>& body, int nfonts = 1) {
    b.pre();
    for (int i = 0; i < nfonts; ++i)
      b.fntdef(i, 0, 655360, 655360, "f" + std::to_string(i));
    b.bop(7);
    body(b);
    b.eop();
    b.post();
    open(b);
    pagestart = nextpage() + 44;
  }
  dvibuilder b;
  int32_t pagestart = 0;
};

struct costcase {
  const char* name;
  std::function<void(scantest&, fontrec*)> setup;
  int32_t cost;
};

TEST_F(scantest, CostsOfFontsAndCharacters) {
  const costcase cases[] = {
      {"short glyph 10x7", [](scantest& t, fontrec* f) { t.bitmap(f, 100); t.setglyph(f, 65, glyph(0, 10, 7)); },
       100 + 298 + 15 + 7 * 2},
      {"font at another resolution",
       [](scantest& t, fontrec* f) {
         t.bitmap(f, 100);
         f->gotdpi = static_cast<uint16_t>(f->wantdpi + 29);
         t.setglyph(f, 65, glyph(0, 10, 7));
       },
       100 + 298 + 48 + 15 + 14},
      {"long download form", [](scantest& t, fontrec* f) { t.bitmap(f, 100); t.setglyph(f, 65, glyph(0, 10, 7), chlongform); },
       100 + 298 + 58 + 14},
      {"extended short 20x3", [](scantest& t, fontrec* f) { t.bitmap(f, 100); t.setglyph(f, 65, glyph(4, 20, 3)); },
       100 + 298 + 15 + 3 * 3},
      {"long PK form 9x2", [](scantest& t, fontrec* f) { t.bitmap(f, 66); t.setglyph(f, 65, glyph(7, 9, 2)); },
       66 + 298 + 15 + 2 * 2},
      {"character without glyph", [](scantest& t, fontrec* f) { t.bitmap(f); }, 256 + 298},
      {"resident font", [](scantest& t, fontrec* f) { t.resident(f); }, 1100 + 20},
      {"compressed glyph",
       [](scantest& t, fontrec* f) {
         drv.compressfonts = true;
         t.bitmap(f, 100);
         t.setglyph(f, 65, glyph(0, 10, 7, {0, 0, 1, 0x23, 0xAA}), chcompressed);
       },
       100 + 298 + 15 + 0x123},
  };
  for (const costcase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    b = dvibuilder{};
    onepage([](dvibuilder& d) {
      d.fnt(0);
      d.setchar(65);
    });
    c.setup(*this, font(0));
    drv.fontmem = 100000;
    EXPECT_EQ(measurepage(), 1);
    EXPECT_EQ(100000 - drv.fontmem, c.cost);
    EXPECT_EQ(pg.pagevm, 1);
    EXPECT_EQ(font(0)->psnum, 1);
  }
}

TEST_F(scantest, RepeatedCharactersAreChargedOncePerSection) {
  b.pre();
  b.fntdef(0, 0, 655360, 655360, "f0");
  b.bop(1);
  b.fnt(0);
  b.setchar(65);
  b.setchar(65);
  b.putchar(66);
  b.eop();
  b.bop(2);
  b.fnt(0);
  b.setchar(65);
  b.setchar(66);
  b.eop();
  b.post();
  open(b);
  nextpage();
  bitmap(font(0), 100);
  setglyph(font(0), 65, glyph(0, 10, 7));
  setglyph(font(0), 66, glyph(0, 10, 7));
  drv.fontmem = 100000;
  EXPECT_EQ(measurepage(), 1);
  EXPECT_EQ(100000 - drv.fontmem, 398 + 29 + 29);
  EXPECT_EQ(pg.pagevm, 3);
  EXPECT_EQ(font(0)->chars[65].flags & chonpage, chonpage);
  // The planner commits the page: marks 4 become 2.
  for (int k : {65, 66}) font(0)->chars[k].flags = (font(0)->chars[k].flags & 0x31) | chneeded;
  dvi.secpages = 1;
  nextpage();
  int32_t before = drv.fontmem;
  EXPECT_EQ(measurepage(), 1);
  EXPECT_EQ(drv.fontmem, before);
  EXPECT_EQ(pg.pagevm, 2);
}

TEST_F(scantest, RulesMovesAndSpecialsCostNothing) {
  onepage([](dvibuilder& d) {
    d.push();
    d.setrule(100, 200);
    d.putrule(5, 5);
    d.right(-70000);
    d.w(3);
    d.x0();
    d.down(1 << 20);
    d.y(-1);
    d.z0();
    d.pop();
    d.special("ps: 1 2 moveto");
    d.nop();
  });
  drv.fontmem = 50;
  EXPECT_EQ(measurepage(), 1);
  // The first command of the first page scanned, kept for the bounding box.
  EXPECT_EQ(dvi.firstpagepos, pagestart);
  EXPECT_EQ(drv.fontmem, 50);
  EXPECT_EQ(pg.pagevm, 0);
}

TEST_F(scantest, FitTestResults) {
  auto page = [](dvibuilder& d) {
    d.fnt(0);
    d.setchar(65);
    d.setchar(66);
  };
  // Alone in its section and too big: stays, with the warning.
  onepage(page);
  bitmap(font(0), 100);
  drv.fontmem = 300;
  EXPECT_EQ(measurepage(), 2);
  EXPECT_EQ(errtext(), "Page 7 may be too complex to print\n");
  EXPECT_EQ(pg.pagevm, 2);

  // With pages already in the section the scan stops at the font.
  restart();
  b = dvibuilder{};
  onepage(page);
  bitmap(font(0), 100);
  drv.fontmem = 300;
  dvi.secpages = 1;
  EXPECT_EQ(measurepage(), 0);
  EXPECT_EQ(pg.pagevm, 0);
  EXPECT_EQ(dviu1(), 65u);  // left inside the page, just after the font change
  EXPECT_EQ(errtext(), "");

  // Exactly as much memory left as the page needs is not enough.
  restart();
  b = dvibuilder{};
  onepage(page);
  bitmap(font(0), 100);
  drv.fontmem = 398 + 2;
  dvi.secpages = 1;
  EXPECT_EQ(measurepage(), 0);
  restart();
  b = dvibuilder{};
  onepage(page);
  bitmap(font(0), 100);
  drv.fontmem = 398 + 3;
  dvi.secpages = 1;
  EXPECT_EQ(measurepage(), 1);
}

// fonts 0..n-1 virtual, each playing character 65 of the next; font n bitmap.
void chain(scantest& t, int n) {
  for (int i = 0; i < n; ++i) {
    t.virtualfont(t.font(i), {t.font(i + 1)});
    t.setpacket(t.font(i), 65, {65});
  }
  t.bitmap(t.font(n), 100);
  t.setglyph(t.font(n), 65, glyph(0, 8, 8));
}

TEST_F(scantest, VirtualCharactersNestNineDeep) {
  onepage([](dvibuilder& d) {
    d.fnt(0);
    d.setchar(65);
    d.setchar(66);  // back at the top level with font 0 current
  }, 10);
  chain(*this, 9);
  setpacket(font(0), 66, {});
  drv.fontmem = 100000;
  EXPECT_EQ(measurepage(), 1);
  // Only the bitmap font at the bottom costs memory.
  EXPECT_EQ(100000 - drv.fontmem, 100 + 298 + 15 + 8);
  EXPECT_EQ(pg.pagevm, 1);
  EXPECT_EQ(dvi.in, &dvi.file);  // reading the page again, not a packet
}

TEST_F(scantest, TenthVirtualLevelOverflows) {
  onepage([](dvibuilder& d) {
    d.fnt(0);
    d.setchar(65);
  }, 11);
  chain(*this, 10);
  drv.fontmem = 100000;
  EXPECT_EQ(exitstatus([] { measurepage(); }), 1);
  EXPECT_NE(errtext().find("! virtual recursion stack overflow"), std::string::npos);
}

TEST_F(scantest, StopInsidePacketRestoresTopLevel) {
  onepage([](dvibuilder& d) {
    d.fnt(0);
    d.setchar(65);
  }, 2);
  chain(*this, 1);
  drv.fontmem = 100;
  dvi.secpages = 1;
  EXPECT_EQ(measurepage(), 0);
  EXPECT_EQ(dvi.in, &dvi.file);  // reading the page again, not a packet
  EXPECT_EQ(dvi.curfont, font(0));
  EXPECT_EQ(dviu1(), 140u);  // the page's eop follows the character
}

struct errcase {
  const char* name;
  std::function<void(dvibuilder&)> body;
  std::function<void(scantest&)> fonts;
  const char* text;
};

TEST_F(scantest, StructureErrorsAreFatal) {
  auto none = [](scantest&) {};
  const errcase cases[] = {
      {"character before any font", [](dvibuilder& d) { d.setchar(65); }, none,
       "! Bad DVI file: no font selected"},
      {"set2", [](dvibuilder& d) { d.fnt(0); d.raw({129, 1, 0}); }, [](scantest& t) { t.bitmap(t.font(0)); },
       "! DVI file contains unexpected command (129)"},
      {"bop inside a page", [](dvibuilder& d) { d.raw({139}); }, none,
       "! DVI file contains unexpected command (139)"},
      {"undefined byte", [](dvibuilder& d) { d.raw({250}); }, none,
       "! DVI file contains unexpected command (250)"},
      {"undefined font number", [](dvibuilder& d) { d.fnt(5); }, none, "! no font selected"},
      {"virtual font without local fonts", [](dvibuilder& d) { d.fnt(0); d.setchar(65); },
       [](scantest& t) {
         t.virtualfont(t.font(0), {});
         t.setpacket(t.font(0), 65, {65});
       },
       "! Bad DVI file: no font selected"},
      {"missing virtual character", [](dvibuilder& d) { d.fnt(0); d.setchar(66); },
       [](scantest& t) { t.virtualfont(t.font(0), {t.font(0)}); },
       "! a non-existent virtual character is being used; check vf/tfm files"},
  };
  for (const errcase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    b = dvibuilder{};
    onepage(c.body);
    c.fonts(*this);
    drv.fontmem = 100000;
    EXPECT_EQ(exitstatus([] { measurepage(); }), 1);
    EXPECT_NE(errtext().find(c.text), std::string::npos) << errtext();
  }
}

// Planning a document whose fonts come from TFM and PK files: four pages,
// each with one 8x8 character of font a, b, c and a again.
class scanplantest : public pagetest {
 protected:
  void SetUp() override {
    pagetest::SetUp();
    dir = maketempdir();
    for (const char* name : {"fa", "fb", "fc"}) {
      tfmdesc t;
      t.bc = 65;
      t.ec = 65;
      t.widths = {1 << 19};
      ASSERT_TRUE(writetfm(dir + "/" + name + ".tfm", t));
      pkdesc p;
      pkglyph g;
      g.code = 65;
      g.tfm = 1 << 19;
      g.dx = 20 << 16;
      g.rows = std::vector<std::string>(8, "********");
      p.glyphs = {g};
      ASSERT_TRUE(writepk(dir + "/" + name + ".300pk", p));
    }
    tfmpath = dir;
    pkpath = dir + "/%f.%dpk";
    paths.tfmpath = tfmpath.c_str();
    paths.pkpath = pkpath.c_str();
    drv.nomakefonts = true;
    b.pre();
    const char* names[] = {"fa", "fb", "fc"};
    for (int i = 0; i < 3; ++i) b.fntdef(i, 0, 655360, 655360, names[i]);
    for (int n : {0, 1, 2, 0}) {
      starts.push_back(b.pos() + 1);
      b.bop(static_cast<int32_t>(starts.size()));
      b.fnt(n);
      b.setchar(65);
      b.eop();
    }
    b.post();
  }
  std::vector<sectionrec*> plan() {
    open(b);
    dviseek(0);
    plansections();
    std::vector<sectionrec*> v;
    for (sectionrec* s = pg.sections; s; s = s->next) v.push_back(s);
    return v;
  }
  std::string dir, tfmpath, pkpath;
  dvibuilder b;
  std::vector<int32_t> starts;
};

// A font's dictionary (the PK loader leaves 66 slots: its highest code, 65,
// plus one) and one 8x8 glyph per page.
constexpr int32_t fontcharge = 66 + 298;
constexpr int32_t pagecharge = fontcharge + 15 + 8;

TEST_F(scanplantest, DocumentTooBigForMemoryIsSplit) {
  drv.swmem = 30000 + 1001;
  drv.debugmask = 8;
  auto s = plan();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0]->start, starts[0]);
  EXPECT_EQ(s[0]->pages, 2);
  // The page after which memory ran out opens the next section.
  EXPECT_EQ(s[1]->start, starts[2]);
  EXPECT_EQ(s[1]->pages, 2);
  std::string e = errtext();
  for (int32_t st : {starts[0], starts[2]}) {
    std::string line = "Have a section: 2 pages at " + std::to_string(st) + " fontmem " +
                       std::to_string(2 * pagecharge) + "\n";
    EXPECT_NE(e.find(line), std::string::npos) << e;
  }
  // Page 3 was scanned twice: once failing, once opening section 2.
  size_t first = e.find("Scanning page 3\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(e.find("Scanning page 3\n", first + 1), std::string::npos);
  EXPECT_EQ(drv.pagestotal, 4);
}

TEST_F(scanplantest, SectionLimitOneGivesOneSectionPerPage) {
  drv.sectionlimit = 1;
  auto s = plan();
  ASSERT_EQ(s.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s[i]->start, starts[i]);
    EXPECT_EQ(s[i]->pages, 1);
    ASSERT_EQ(s[i]->nfonts, 1);
    // Character 65 is needed: bit 0x8000 >> 1 of word 4.
    EXPECT_EQ(s[i]->fonts[0].chars[4], 0x4000);
  }
}

}  // namespace
