// The preamble, page selection and the planning of sections.
#include <string>
#include <vector>

#include "driver/driver.h"
#include "dvi/dvi.h"
#include "dvibuilder.h"
#include "fonts/fontmap.h"
#include "fonts/fonts.h"
#include "testutil.h"

namespace {

// Feeds small DVI byte streams to the preamble reader and the section planner, then compares the
// state they leave in the globals drv, pg, dvi and fonts with worked-out values. A test builds its
// bytes with dvibuilder, passes them to open, and calls takepreamble or plansections. Where a run
// may end in a fatal error it goes through exitstatus, which gives 1 for such an end and -1 when
// the call simply returns. Because the state is global, tests that plan several documents call
// restart between them, before setting any option.
class plantest : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
    drv.outputname = "out.ps";
  }
  // Makes bytes the DVI stream (an anonymous temporary file).
  void open(const std::vector<uint8_t>& bytes) {
    // MagnificationModes opens one stream after another without restart, so the previous one is
    // closed here.
    if (drv.dvistream) std::fclose(drv.dvistream);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // An empty document is a real case (a file of no bytes); an empty vector may give a null data
    // pointer, so the write is skipped.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    // A stream opened for update must be repositioned between writing and reading, and the
    // preamble has to be read from byte 0.
    std::rewind(f);
    opendvi(f);
  }
  // A document of pages holding only rules and moves, which cost nothing;
  // bops[i] is the position just after page i's bop byte.
  void makedoc(const std::vector<int32_t>& counts) {
    dvibuilder b;
    b.pre();
    for (int32_t c : counts) {
      // pos() is taken before the bop is written, so it is the offset of the bop byte itself; a
      // bop at offset 40 is recorded as 41, the form in which sections store their start.
      bops.push_back(b.pos() + 1);
      b.bop(c);
      b.right(1000);
      b.setrule(100, 200);
      b.eop();
    }
    open(b.finish());
  }
  // A clean run state for the next case of a table; diagnostics stay captured.
  void restart() {
    // resetall clears drv, so the capture stream is saved before it and put back after it, and the
    // old DVI stream is closed while its handle is still known.
    FILE* err = drv.err;
    if (drv.dvistream) std::fclose(drv.dvistream);
    resetall();
    drv.err = err;
    // The hook throws, so a fatal error unwinds to exitstatus instead of ending the test program.
    drv.exithook = [](int s) { throw zarvoexit{s}; };
    startpool();
    drv.outputname = "out.ps";
    // makedoc appends to bops; entries left from the last document would shift the indexes the
    // tests use.
    bops.clear();
  }
  // Follows the next links, so the offsets come in list order, which descends through the file
  // when pages are reversed.
  std::vector<int32_t> sectionstarts() {
    std::vector<int32_t> s;
    for (sectionrec* r = pg.sections; r; r = r->next) s.push_back(r->start);
    return s;
  }
  std::vector<int32_t> bops;
};

// The longer cases each break one field: the fourth stops two bytes into the numerator, the fifth
// has numerator 0 with denominator 1, and the last announces a comment of 5 bytes but holds one.
TEST_F(plantest, PreambleErrorsAreFatal) {
  struct {
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {{}, "! unexpected eof on DVI file"},
      {{248, 2}, "! Bad DVI file: first byte not preamble"},
      {{247, 3}, "! Bad DVI file: id byte not 2"},
      {{247, 2, 1, 0x83}, "! unexpected eof on DVI file"},
      {{247, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 3, 0xe8, 0},
       "! Bad DVI file: numerator or denominator not positive"},
      {{247, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 3, 0xe8, 5, 'a'}, "! unexpected eof on DVI file"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.message);
    restart();
    open(c.bytes);
    EXPECT_EQ(exitstatus([] { takepreamble(); }), 1);
    EXPECT_NE(errtext().rfind(c.message), std::string::npos);
  }
}

TEST_F(plantest, PreambleSetsConversionsAndShowsTheComment) {
  dvibuilder b;
  b.pre(25400000, 473628672, 2000, " TeX output");
  open(b.bytes);
  drv.hres = 300;
  drv.vres = 600;
  drv.magmode = 0;
  takepreamble();
  EXPECT_EQ(drv.mag, 2000);
  // One inch is 72.27 * 65536 DVI units with TeX's num and den.
  EXPECT_NEAR(pg.hpixconv * 72.27 * 65536, 600, 1e-9);
  EXPECT_NEAR(pg.vpixconv * 72.27 * 65536, 1200, 1e-9);
  // TeX has 65536 DVI units to the point and TFM widths count in units of 2^-20, so the factor is
  // 65536 / 1048576 = 1/16.
  EXPECT_NEAR(pg.tfmconv, 1.0 / 16, 1e-12);
  // hres / (72270 * hpixconv) = 65536 / 2000 = 32.768
  EXPECT_EQ(pg.sizetolerance, 33);
  EXPECT_STREQ(pg.dvicomment, " TeX output");
  // The comment line is printed because drv.silent is not set here; the leading space of the
  // comment is kept.
  EXPECT_EQ(errtext(), "' TeX output' -> out.ps\n");
}

TEST_F(plantest, MagnificationModes) {
  // Mode 0 takes the file's 2000 and ignores the option, mode 1 takes the option as it is, and
  // mode -1 scales the file's value by the option in thousandths: 2000 * 1500 / 1000 = 3000, and
  // 1001 gives 2002.
  struct {
    int16_t magmode;
    int32_t option, expected;
  } cases[] = {{0, 1500, 2000}, {1, 1500, 1500}, {-1, 1500, 3000}, {-1, 1001, 2002}};
  for (auto& c : cases) {
    dvibuilder b;
    b.pre(25400000, 473628672, 2000, "");
    open(b.bytes);
    drv.magmode = c.magmode;
    drv.mag = c.option;
    drv.silent = true;
    takepreamble();
    EXPECT_EQ(drv.mag, c.expected) << c.magmode << " " << c.option;
  }
  EXPECT_EQ(errtext(), "");  // silent: no comment line
}

TEST_F(plantest, PrescanSkipsTheComment) {
  dvibuilder b;
  b.pre(25400000, 473628672, 1000, "abc");
  // A marker byte right after the preamble: reading it back at the end proves that exactly the
  // three comment bytes were stepped over, although the comment was not stored.
  b.raw({0x2a});
  open(b.bytes);
  pg.prescanning = true;
  takepreamble();
  EXPECT_STREQ(pg.dvicomment, "");
  EXPECT_EQ(errtext(), "");
  EXPECT_EQ(dviu1(), 0x2au);
}

// One row of the selection table: the option settings first, then the section expected from them.
struct selectcase {
  const char* what;
  bool startgiven;
  // Occurrences count from 0. The document has page number 5 at indexes 2 and 3, so 5 with
  // occurrence 0 starts at index 2 and with occurrence 1 at index 3.
  int32_t startpage, startocc;
  bool endgiven;
  int32_t endpage, endocc;
  // When set, the page values are positions in the file counted from 1, not the numbers in the
  // bops: 3 to 5 selects indexes 2 to 4, three pages.
  bool seq;
  int32_t pagelimit;
  int firstpage;  // index into the document's pages, -1: no section
  int pages;
};

TEST_F(plantest, PageSelection) {
  const std::vector<int32_t> counts = {1, 2, 5, 5, 7, 8};
  const selectcase cases[] = {
      {"all", false, 0, 0, false, 0, 0, false, 100000, 0, 6},
      {"-p 5", true, 5, 0, false, 0, 0, false, 100000, 2, 4},
      {"-p 5.1", true, 5, 1, false, 0, 0, false, 100000, 3, 3},
      {"-l 1", false, 0, 0, true, 1, 0, false, 100000, 0, 1},
      {"-l 5.1", false, 0, 0, true, 5, 1, false, 100000, 0, 4},
      {"-p 5 -l 5", true, 5, 0, true, 5, 0, false, 100000, 2, 1},
      {"-p=3 -l 5", true, 3, 0, true, 5, 0, true, 100000, 2, 3},
      {"-l 6 -p 2 with -l=", true, 2, 0, true, 6, 0, true, 100000, 1, 5},
      {"-n 2", false, 0, 0, false, 0, 0, false, 2, 0, 2},
      {"-n 0", false, 0, 0, false, 0, 0, false, 0, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    drv.silent = true;
    makedoc(counts);
    drv.startgiven = c.startgiven;
    drv.startpage = c.startpage;
    drv.startocc = c.startocc;
    drv.endgiven = c.endgiven;
    drv.endpage = c.endpage;
    drv.endocc = c.endocc;
    drv.seqnumbers = c.seq;
    drv.pagelimit = c.pagelimit;
    // -1 means that planning returned without a fatal exit; on failure the captured text tells
    // why.
    ASSERT_EQ(exitstatus([] { plansections(); }), -1) << errtext();
    EXPECT_EQ(drv.pagestotal, c.pages);
    if (c.firstpage < 0) {
      // A page limit of 0 leaves the list null; no section of zero pages is made.
      EXPECT_EQ(pg.sections, nullptr);
    } else {
      ASSERT_NE(pg.sections, nullptr);
      EXPECT_EQ(pg.sections->start, bops[c.firstpage]);
      EXPECT_EQ(pg.sections->pages, c.pages);
      EXPECT_EQ(pg.sections->next, nullptr);
    }
  }
}

TEST_F(plantest, MissingStartPageEndsAtThePostamble) {
  makedoc({1, 2, 3});
  // No page carries the number 9, so all three are skipped before the postamble is met. The trace
  // under debug bit 8 confirms that the last page was reached.
  drv.startgiven = true;
  drv.startpage = 9;
  drv.debugmask = 8;
  EXPECT_EQ(exitstatus([] { plansections(); }), 1);
  std::string err = errtext();
  EXPECT_NE(err.find("! End of document before first specified page"), std::string::npos);
  EXPECT_NE(err.find("Skipping page 3\n"), std::string::npos);
}

TEST_F(plantest, SectionLimitAndReverseOrder) {
  makedoc({1, 2, 3, 4, 5});
  // Two pages to a section split five pages into 2, 2 and 1, starting at indexes 0, 2 and 4.
  drv.sectionlimit = 2;
  drv.debugmask = 8;
  plansections();
  EXPECT_EQ(sectionstarts(), (std::vector<int32_t>{bops[0], bops[2], bops[4]}));
  EXPECT_EQ(drv.pagestotal, 5);
  EXPECT_NE(errtext().find("Have a section: 2 pages at " + std::to_string(bops[2]) +
                           " fontmem 0\n"),
            std::string::npos);
  EXPECT_NE(errtext().find("bop at " + std::to_string(bops[4]) + "\n"), std::string::npos);

  // Reversed: the list runs backward through the file and each section
  // starts at its last page.
  restart();
  drv.silent = true;
  makedoc({1, 2, 3, 4, 5});
  drv.sectionlimit = 2;
  drv.reversepages = true;
  plansections();
  // The grouping is the same as in file order (1-2, 3-4, 5) and only the list is turned round. The
  // short section therefore comes first, and the others start at pages 4 and 2.
  EXPECT_EQ(sectionstarts(), (std::vector<int32_t>{bops[4], bops[3], bops[1]}));
  std::vector<int> pages;
  for (sectionrec* r = pg.sections; r; r = r->next) pages.push_back(r->pages);
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 2}));
}

TEST_F(plantest, TooLittleMemory) {
  // 31000 leaves exactly 1000 for the section; a value far below zero must
  // not wrap round to plenty.
  for (int32_t swmem : {int32_t{31000}, INT32_MIN + 100}) {
    SCOPED_TRACE(swmem);
    restart();
    makedoc({1});
    drv.silent = true;
    // The second value is -2147483548; taking 30000 from it in 32 bits would wrap to 2147453748,
    // which looks like ample memory.
    drv.swmem = swmem;
    // Both cases give the same message and the captured text survives restart, so the search
    // begins where this case's output begins.
    size_t before = errtext().size();
    EXPECT_EQ(exitstatus([] { plansections(); }), 1);
    EXPECT_NE(errtext().find("! Too little VM in printer", before), std::string::npos);
  }
  restart();
  makedoc({1});
  drv.silent = true;
  // One unit above the failing value: a section needs strictly more than 1000 left.
  drv.swmem = 31001;
  plansections();
  ASSERT_NE(pg.sections, nullptr);
  EXPECT_EQ(pg.sections->pages, 1);
}

TEST_F(plantest, SkippedPagesBindFontsAndRefuseWideCharacters) {
  dvibuilder b;
  b.pre();
  b.bop(1);
  b.fntdef(4, 0, 655360, 655360, "cmr10");
  b.special("anything");
  b.push();
  b.w(-5);
  b.fnt(4);
  b.setchar(200);
  b.putrule(1, 2);
  b.pop();
  b.eop();
  b.bop(2);
  b.eop();
  open(b.finish());
  drv.silent = true;
  drv.startgiven = true;
  drv.startpage = 2;
  // With no page to plan, the binding checked below must come from skipping page 1, where font 4
  // is defined inside the page.
  drv.pagelimit = 0;
  plansections();
  ASSERT_NE(dvi.fontbynum[4], nullptr);
  EXPECT_STREQ(dvi.fontbynum[4]->name, "cmr10");

  // The first two are the two-byte set and put commands with code 1 * 256 + 44 = 300; then come a
  // bop inside a page and an opcode that DVI leaves undefined. They stand on page 1, which the
  // start page makes a skipped page.
  struct {
    std::initializer_list<uint8_t> command;
    const char* message;
  } bad[] = {
      {{129, 1, 44}, "! DVI file contains unexpected command (129)"},
      {{134, 1, 44}, "! DVI file contains unexpected command (134)"},
      {{139}, "! DVI file contains unexpected command (139)"},
      {{251}, "! DVI file contains unexpected command (251)"},
  };
  for (auto& c : bad) {
    restart();
    dvibuilder d;
    d.pre();
    d.bop(1);
    d.raw(c.command);
    d.eop();
    d.bop(2);
    d.eop();
    open(d.finish());
    drv.silent = true;
    drv.startgiven = true;
    drv.startpage = 2;
    EXPECT_EQ(exitstatus([] { plansections(); }), 1);
    EXPECT_NE(errtext().rfind(c.message), std::string::npos) << c.message;
  }
}

TEST_F(plantest, GarbageBetweenPagesIsNotABop) {
  dvibuilder b;
  b.pre();
  b.bop(1);
  b.eop();
  // A character between an eop and the next bop, where only nops and font definitions may stand.
  b.setchar(65);
  open(b.finish());
  drv.silent = true;
  EXPECT_EQ(exitstatus([] { plansections(); }), 1);
  EXPECT_NE(errtext().find("! Bad DVI file: expected bop"), std::string::npos);
}

// A resident font charges its characters, so the section records show which
// characters each section needs; a new section starts with clean marks.
TEST_F(plantest, SectionsRecordTheCharactersTheirPagesUse) {
  static psfontrec printerfont{};
  // Entered in the font list beforehand with the name, area and sizes of the definition below, so
  // that the definition binds to this record and no font file is needed.
  fontrec* f = newfontrec(0, 655360, 655360, poolstring("ptmr"), poolstring(""));
  f->loadstate = 1;
  f->resident = &printerfont;
  fonts.fontlist = f;
  dvibuilder b;
  b.pre();
  b.fntdef(0, 0, 655360, 655360, "ptmr");
  b.bop(1);
  b.fnt(0);
  b.setchar('A');
  b.setchar('B');
  b.setchar('A');
  b.eop();
  b.bop(2);
  b.fnt(0);
  b.setchar(17);
  b.eop();
  open(b.finish());
  drv.silent = true;
  drv.sectionlimit = 1;
  plansections();
  ASSERT_NE(pg.sections, nullptr);
  ASSERT_NE(pg.sections->next, nullptr);
  sectionrec* s1 = pg.sections;
  sectionrec* s2 = s1->next;
  ASSERT_EQ(s1->nfonts, 1);
  ASSERT_EQ(s2->nfonts, 1);
  EXPECT_EQ(s1->fonts[0].font, f);
  std::vector<uint16_t> want1(16, 0), want2(16, 0);
  // Sixteen words of 16 bits cover codes 0 to 255, the top bit standing for the lowest code. 65
  // and 66 fall in word 4 as 0x4000 and 0x2000, together 0x6000; the second A adds nothing.
  want1['A' / 16] = static_cast<uint16_t>(0x8000u >> ('A' % 16) | 0x8000u >> ('B' % 16));
  // 17 is word 1, bit 1 from the top. Word 4 must be 0 here, or marks from the first section have
  // leaked into the second.
  want2[1] = 0x4000;  // code 17
  EXPECT_EQ(std::vector<uint16_t>(s1->fonts[0].chars, s1->fonts[0].chars + 16), want1);
  EXPECT_EQ(std::vector<uint16_t>(s2->fonts[0].chars, s2->fonts[0].chars + 16), want2);
  EXPECT_EQ(s1->fonts[0].flag, 0);
}

}  // namespace

namespace {

// Every cut of a small document before its postamble ends the pass with the
// end-of-file message, whatever command the cut falls in.
TEST_F(plantest, EveryTruncationIsFatal) {
  dvibuilder b;
  b.pre(25400000, 473628672, 1000, "cut");
  b.fntdef(1, 5, 655360, 655360, "cmr10", "dir");
  b.bop(1);
  b.special("papersize=1in,1in");
  // 300 does not fit in one byte, so this definition has a wider font number than the first and
  // adds cuts inside that number.
  b.fntdef(300, 5, 655360, 655360, "cmbx10");
  b.push();
  b.right(-100000);
  b.down(70000);
  b.setrule(1, 2);
  b.pop();
  b.eop();
  b.bop(2);
  b.putrule(3, 4);
  b.eop();
  int32_t end = b.pos();
  std::vector<uint8_t> full = b.finish();
  // The cuts run from an empty file to one lacking only the final byte of the last eop.
  for (int32_t n = 0; n < end; ++n) {
    restart();
    drv.silent = true;
    open(std::vector<uint8_t>(full.begin(), full.begin() + n));
    ASSERT_EQ(exitstatus([] { plansections(); }), 1) << "cut at " << n;
    ASSERT_NE(errtext().rfind("! unexpected eof on DVI file"), std::string::npos) << n;
  }
}

}  // namespace
