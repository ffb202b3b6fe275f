// Section output: page order with page copies (-b), collated copies of a
// one-section document (-C) and reverse order (-r), the progress display on
// standard error, and the section frame.
#include <string>
#include <vector>

#include "fonts/fonts.h"
#include "pagefixture.h"

namespace {

class sectiontest : public pagetest {
 public:
  // A document of pages numbered `numbers`, each holding one rule, planned
  // into sections.
  void plan(const std::vector<int32_t>& numbers) {
    dvibuilder b;
    b.pre();
    for (int32_t n : numbers) {
      b.bop(n);
      b.putrule(65536, 65536);
      b.eop();
    }
    b.post();
    open(b);
    dviseek(0);
    plansections();
    ASSERT_NE(pg.sections, nullptr);
    drv.dvipath = "/x/t.dvi";
    captureoutput();
  }
  // The count0 of every "%%Page:" comment, in output order.
  std::vector<int> pageorder() {
    std::string o = output();
    std::vector<int> v;
    const std::string mark = "%%Page: ";
    for (size_t at = o.find(mark); at != std::string::npos; at = o.find(mark, at + 1))
      v.push_back(std::stoi(o.substr(at + mark.size())));
    return v;
  }
};

struct ordercase {
  const char* name;
  int32_t pagerepeat;
  int16_t copies;
  bool reverse;
  std::vector<int> order;
};

TEST_F(sectiontest, PageOrder) {
  const ordercase cases[] = {
      {"plain", 1, 1, false, {1, 2, 3}},
      {"-b 2", 2, 1, false, {1, 1, 2, 2, 3, 3}},
      {"-C 2", 1, 2, false, {1, 2, 3, 1, 2, 3}},
      {"-r", 1, 1, true, {3, 2, 1}},
      {"-r -b 2 -C 2", 2, 2, true, {3, 3, 2, 2, 1, 1, 3, 3, 2, 2, 1, 1}},
  };
  for (const ordercase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    drv.reversepages = c.reverse;
    drv.pagerepeat = c.pagerepeat;
    plan({1, 2, 3});
    ASSERT_EQ(pg.sections->next, nullptr);
    // As the main sequence leaves it for a one-section document.
    drv.pagestotal = static_cast<int16_t>(drv.pagestotal * drv.pagerepeat);
    drv.secrepeat = c.copies;
    emitsection(pg.sections, c.copies);
    std::vector<int> got = pageorder();
    EXPECT_EQ(got, c.order);
    // The "%%Pages:" count of the document header agrees with what was written.
    EXPECT_EQ(filepagecount(), static_cast<int32_t>(got.size()));
  }
}

TEST_F(sectiontest, ReverseOrderFollowsBackPointersFromTheLastPage) {
  drv.reversepages = true;
  drv.sectionlimit = 3;
  plan({1, 2, 3, 4, 5, 6});
  // Sections in reverse file order, each starting at its last page.
  ASSERT_NE(pg.sections->next, nullptr);
  emitsection(pg.sections, 1);
  emitsection(pg.sections->next, 1);
  EXPECT_EQ(pageorder(), (std::vector<int>{6, 5, 4, 3, 2, 1}));
}

struct progresscase {
  const char* name;
  std::vector<int32_t> pages;
  int32_t pagerepeat;
  int16_t column;
  const char* shown;
};

TEST_F(sectiontest, ProgressOnStandardError) {
  const progresscase cases[] = {
      {"page copies", {12}, 3, 0, "[12..] "},
      {"wraps before column 76", {12345, 2}, 1, 70, "[12345] \n[2] "},
      {"minus sign counts", {-5}, 1, 74, "\n[-5] "},
      // The width leaves the dots out, so the number stays on the line; the
      // first dot then wraps.
      {"20 copies or more", {3}, 20, 74, "[3\n...................] "},
  };
  for (const progresscase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    drv.pagerepeat = c.pagerepeat;
    plan(c.pages);
    drv.silent = false;
    drv.errcolumn = c.column;
    emitsection(pg.sections, 1);
    EXPECT_EQ(errtext(), c.shown);
  }
}

TEST_F(sectiontest, OneSectionFrame) {
  plan({1});
  std::string longpath(150, 'd');
  drv.dvipath = longpath.c_str();
  fonts.glyphpoolleft = 7;
  uint8_t pool[8];
  fonts.glyphpool = pool;
  emitsection(pg.sections, 1);
  std::string o = output();
  // The path is cut to 99 characters; being that long, it gets a line of its own.
  EXPECT_EQ(o.rfind("TeXDict begin 0 0 1000 300 300\n(" + std::string(99, 'd') + ")\n@start end\n", 0), 0u)
      << o;
  EXPECT_NE(o.find("%%EndProlog\n"), std::string::npos);
  const std::string tail = "eop\n%%Trailer\nend";
  ASSERT_GE(o.size(), tail.size());
  EXPECT_EQ(o.substr(o.size() - tail.size()), tail) << o;
  // Glyph data carved next starts at an even offset.
  EXPECT_EQ(fonts.glyphpoolleft, 6);
  EXPECT_EQ(fonts.glyphpool, pool + 1);
}

TEST_F(sectiontest, MultiSectionFrame) {
  drv.multisection = true;
  plan({1});
  emitsection(pg.sections, 1);
  std::string o = output();
  EXPECT_NE(o.find("(/x/t.dvi) @start bos"), std::string::npos) << o;
  EXPECT_NE(o.find("\n%ZARVOSectionPage: 1\n"), std::string::npos) << o;
  const std::string tail = "eop\n%ZARVOSectionTrailer\neos end\n%ZARVOEndSection\n";
  ASSERT_GE(o.size(), tail.size());
  EXPECT_EQ(o.substr(o.size() - tail.size()), tail) << o;
  EXPECT_EQ(out.outcolumn, 0);
}

TEST_F(sectiontest, MultiSectionFrameWithoutComments) {
  drv.multisection = true;
  drv.nocomments = true;
  plan({1});
  emitsection(pg.sections, 1);
  std::string o = output();
  EXPECT_EQ(o.find('%'), std::string::npos) << o;
  const std::string tail = "eop eos end";
  ASSERT_GE(o.size(), tail.size());
  EXPECT_EQ(o.substr(o.size() - tail.size()), tail) << o;
}

}  // namespace
