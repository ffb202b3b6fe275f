// The memory-conserving prescan (-a): which characters it marks on the
// selected pages (through virtual fonts too), what the PK loader then keeps,
// what the pass leaves untouched for planning, and its errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/paths.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "pagefixture.h"
#include "pkwriter.h"
#include "tfmwriter.h"
#include "vfwriter.h"

namespace {

// Runs the marking pass on a three-page document with real font files in a temporary directory,
// then plans the same document to see what the loader made of the marks. SetUp writes the TFM, PK
// and VF files and points the search paths at them; document builds and opens the DVI file.
// markpass must run before plansections, since the two communicate through the flags in the font
// records: the first sets chdrawable, and the loading done during planning keeps rasters by it.
class prescantest : public pagetest {
 protected:
  void SetUp() override {
    pagetest::SetUp();
    dir = maketempdir();
    // "ba": characters 65 to 68, each an 8x8 block; "vv": a virtual font
    // whose 67 is 68 of ba.
    tfmdesc t;
    t.bc = 65;
    t.ec = 68;
    // TFM widths are in units of 2^-20 of the design size, so 1 << 19 is one half; codes 65 to 68
    // need four of them.
    t.widths.assign(4, 1 << 19);
    ASSERT_TRUE(writetfm(dir + "/ba.tfm", t));
    ASSERT_TRUE(writetfm(dir + "/vv.tfm", t));
    pkdesc p;
    for (int c = 65; c <= 68; ++c) {
      pkglyph g;
      g.code = c;
      g.tfm = 1 << 19;
      // PK escapements have 16 fraction bits: this is 20 pixels.
      g.dx = 20 << 16;
      g.rows = std::vector<std::string>(8, "********");
      p.glyphs.push_back(g);
    }
    ASSERT_TRUE(writepk(dir + "/ba.300pk", p));
    ASSERT_TRUE(writepk(dir + "/bb.300pk", p));
    ASSERT_TRUE(writetfm(dir + "/bb.tfm", t));
    vfdesc v;
    v.fonts = {vflocal{.number = 0, .name = "ba"}};
    // The packet is the single byte 68, which sets character 68. It needs no font command because
    // the first local font, ba, is current when a packet starts.
    v.chars = {vfchar{.code = 67, .tfm = 1 << 19, .dvi = {68}}};
    ASSERT_TRUE(writevf(dir + "/vv.vf", v));
    tfmpath = dir;
    pkpath = dir + "/%f.%dpk";
    // paths keeps bare pointers, so the strings are members that outlive SetUp, and the pointers
    // are taken only after the strings have their final values.
    paths.tfmpath = tfmpath.c_str();
    paths.pkpath = pkpath.c_str();
    paths.vfpath = tfmpath.c_str();
    paths.figpath = tfmpath.c_str();
    drv.nomakefonts = true;
    drv.conservemem = true;
  }
  // Page 1 sets 65 of ba; page 2 sets 66 of ba and 67 of vv (and holds
  // `special`); page 3 sets 67 of ba.
  void document(const std::string& special = "") {
    b.pre();
    b.fntdef(0, 0, 655360, 655360, "ba");
    b.fntdef(1, 0, 655360, 655360, "vv");
    const std::vector<std::vector<std::pair<int, int>>> pages = {{{0, 65}}, {{0, 66}, {1, 67}}, {{0, 67}}};
    for (size_t i = 0; i < pages.size(); ++i) {
      b.bop(static_cast<int32_t>(i + 1));
      for (auto [f, c] : pages[i]) {
        b.fnt(f);
        b.setchar(c);
      }
      if (i == 1 && !special.empty()) b.special(special);
      b.eop();
    }
    b.post();
    std::string path = dir + "/t.dvi";
    ASSERT_TRUE(b.save(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    opendvi(f);
  }
  std::string dir, tfmpath, pkpath;
  dvibuilder b;
};

TEST_F(prescantest, MarksTheSelectedPagesCharactersAndTheLoaderKeepsOnlyThose) {
  drv.startgiven = drv.endgiven = true;
  drv.startpage = drv.endpage = 2;
  drv.debugmask = 8;
  document();
  markpass();
  fontrec* ba = dvi.fontbynum[0];
  fontrec* vv = dvi.fontbynum[1];
  EXPECT_EQ(ba->loadstate, fontmarked);
  EXPECT_EQ(vv->loadstate, fontvirtual);
  // 66 is set directly and 68 through vv. The 67 on page 2 belongs to vv, so ba's own 67, set only
  // on page 3, stays unmarked, as does 65 from page 1.
  for (int c = 65; c <= 68; ++c)
    EXPECT_EQ(ba->chars[c].flags, c == 66 || c == 68 ? chdrawable : 0) << c;
  // Planning starts where it would without the pass.
  EXPECT_FALSE(pg.prescanning);
  EXPECT_EQ(dvitell(), 0);
  // Planning selects the pages afresh, so the selection state must be back at its starting values
  // and not carry what the first pass counted.
  EXPECT_EQ(dvi.startseen, -1);
  EXPECT_EQ(dvi.endseen, -1);
  EXPECT_EQ(dvi.seqno, 0);
  EXPECT_EQ(drv.pagelimit, 100000);
  EXPECT_NE(errtext().find("PPrescanning page 2\n"), std::string::npos) << errtext();

  plansections();
  EXPECT_EQ(drv.pagestotal, 1);
  EXPECT_EQ(ba->loadstate, fontloaded);
  for (int c = 65; c <= 68; ++c) {
    bool used = c == 66 || c == 68;
    // An unmarked character loses its raster only; width and escapement stay for all four, as the
    // next checks show.
    EXPECT_EQ(ba->chars[c].packet != nullptr, used) << c;
    EXPECT_NE(ba->chars[c].dviwidth, 0) << c;
    EXPECT_NE(ba->chars[c].escapement, 0) << c;
  }
  // One past the highest code in the font, 68.
  EXPECT_EQ(ba->charslots, 69);
}

// A figure names characters of ba that no page sets, and of bb, a font
// only figures use: the first are marked, the second font keeps all.
TEST_F(prescantest, CharactersAFigureNamesKeepTheirRasters) {
  // After the colon stand marks in hex, top bit first, starting at the hex code before it: 41:8 is
  // 0x41 = 65 with bits 1000, so only 65, and 43:8 is only 67. The size 9.96264 is in PostScript
  // points, 10 * 72 / 72.27, and so matches the 10pt ba of the DVI file.
  writefile(dir + "/fig.eps",
            "%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 0 0 10 10\n"
            "%*Font: ba 9.96264 9.96264 41:8\n%*Font: bb 9.96264 9.96264 43:8\n%%EndComments\n");
  drv.startgiven = drv.endgiven = true;
  drv.startpage = drv.endpage = 2;
  document("psfile=fig.eps");
  markpass();
  fontrec* ba = dvi.fontbynum[0];
  EXPECT_EQ(ba->chars[65].flags, chdrawable);
  EXPECT_EQ(ba->chars[67].flags, 0);
  plansections();
  for (int c = 65; c <= 68; ++c) EXPECT_EQ(ba->chars[c].packet != nullptr, c != 67) << c;
  fontrec* bb = nullptr;
  // The DVI file never defines bb, so it has no font number and can be found only through the list
  // of all fonts.
  for (fontrec* f = fonts.fontlist; f; f = f->next)
    if (std::string(f->name) == "bb") bb = f;
  ASSERT_NE(bb, nullptr);
  for (int c = 65; c <= 68; ++c) EXPECT_NE(bb->chars[c].packet, nullptr) << c;
  // Both are downloaded with the figure's characters.
  ASSERT_NE(pg.sections, nullptr);
  // Counts the fonts met, since the checks inside the loop would pass unnoticed if either font
  // were absent from the section.
  int withfigure = 0;
  for (int i = 0; i < pg.sections->nfonts; ++i) {
    const sectionfont& e = pg.sections->fonts[i];
    if (e.font == ba) {
      // Word 4 holds codes 64 to 79, so these bits make 0x6800: 66 and 68 from the page, 65 from
      // the figure.
      EXPECT_EQ(e.chars[4], 0x8000 >> 1 | 0x8000 >> 2 | 0x8000 >> 4);  // 65, 66, 68
    }
    if (e.font == bb) {
      EXPECT_EQ(e.chars[4], 0x8000 >> 3);  // 67
    }
    if (e.font == ba || e.font == bb) ++withfigure;
  }
  EXPECT_EQ(withfigure, 2);
}

TEST_F(prescantest, EveryPageWithoutSelection) {
  document();
  markpass();
  fontrec* ba = dvi.fontbynum[0];
  // Pages 1 to 3 set 65, 66 and 67 of ba directly, and vv on page 2 brings in 68.
  for (int c = 65; c <= 68; ++c) EXPECT_EQ(ba->chars[c].flags, chdrawable) << c;
}

TEST_F(prescantest, StructureErrorsAreFatal) {
  struct errcase {
    const char* name;
    // Writes the faulty commands into the body of an otherwise sound page; the lambdas capture
    // nothing, so they convert to plain function pointers.
    void (*page)(dvibuilder&);
    const char* text;
  } cases[] = {
      {"character without a font", [](dvibuilder& d) { d.setchar(65); },
       "zarvo: ! Bad DVI file: no font selected\n"},
      {"unknown font number", [](dvibuilder& d) { d.fnt(7); }, "zarvo: ! no font selected\n"},
      {"a character past 255", [](dvibuilder& d) {
         d.fnt(0);
         // 300 needs two bytes, which makes the builder write command 129.
         d.setchar(300);
       },
       "zarvo: ! DVI file contains unexpected command (129)\n"},
      {"a virtual character that does not exist", [](dvibuilder& d) {
         // The TFM file of vv lists 65 to 68, but its VF file defines only 67.
         d.fnt(1);
         d.setchar(65);
       },
       "zarvo: ! a non-existent virtual char is being used; check vf/tfm files\n"},
  };
  for (const errcase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    // The builder is a member and appends; without a new one, this case's preamble would follow
    // the previous document.
    b = dvibuilder{};
    b.pre();
    b.fntdef(0, 0, 655360, 655360, "ba");
    b.fntdef(1, 0, 655360, 655360, "vv");
    b.bop(1);
    c.page(b);
    b.eop();
    b.post();
    ASSERT_TRUE(b.save(dir + "/t.dvi"));
    FILE* f = std::fopen((dir + "/t.dvi").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    opendvi(f);
    EXPECT_EQ(exitstatus([] { markpass(); }), 1);
    // Compared as a whole, so the message must be the only output of the case.
    EXPECT_EQ(errtext(), c.text);
  }
}

}  // namespace
