// Colour specials: the stack and the tokens it writes, global changes,
// the records of every page start, backgrounds, and the stack's limit.
#include <string>
#include <vector>

#include "specialfixture.h"
#include "specials/color.h"

namespace {

class colors : public specialtest {
 protected:
  // A DVI stream long enough to stand at any page position below 4000.
  void SetUp() override {
    specialtest::SetUp();
    feed({std::string(4000, ' ')});
  }
  // The start of the page at pos in a pass: emit 0 records, 1 restores and
  // writes.  Returns what was written.
  std::string page(int32_t pos, int emit) {
    capture();
    startpagecolor(emit, pos);
    return output();
  }
  // Colour specials of the first pass (emit 0) or the output pass.
  std::string specials(const std::vector<std::string>& texts, int emit) {
    capture();
    for (const std::string& t : texts) {
      std::vector<char> buf(t.begin(), t.end());
      buf.push_back(0);
      const specialentry* e = findspecial(buf.data(), emit ? 2 : 1);
      if (emit)
        e->second(buf.data());
      else
        e->first(buf.data(), 1);
    }
    return output();
  }
};

TEST_F(colors, PushAndPopWriteTheColourThatResults) {
  EXPECT_EQ(
      specials({"color push Red", "color push  Blue", "color pop", "color pop", "color pop"}, 1),
      "Red Blue Red Black");
  EXPECT_EQ(errtext(), "");
}

TEST_F(colors, ColourForms) {
  struct {
    const char* color;
    const char* ps;
  } cases[] = {
      {"Red", "Red"},
      {"rgb 1 0 0", "1 0 0 TeXcolorrgb"},
      {"cmyk 0 1 1 0", "0 1 1 0 TeXcolorcmyk"},
      {"  gray \t 0.5", "0.5 TeXcolorgray"},
      {"\"0 0 1 setrgbcolor", "0 0 1 setrgbcolor"},
      {"", ""},
  };
  for (auto& c : cases) {
    capture();
    writecolor(c.color);
    EXPECT_EQ(output(), c.ps) << c.color;
  }
}

TEST_F(colors, GlobalChangeReplacesTheWholeStack) {
  pg.count0 = 7;
  specials({"color push Red", "color Green"}, 0);
  EXPECT_EQ(errtext(),
            "You've mistakenly made a global color change to Green within nested colors\n"
            "on page 7. Will try to recover.\n");
  EXPECT_STREQ(col.stack, "\nGreen");
  specials({"color pop"}, 0);
  EXPECT_STREQ(col.stack, "\nGreen");
  // Said in the first pass only; the output pass writes the colour.
  std::string said = errtext();
  EXPECT_EQ(specials({"color push Red", "color rgb 0 1 0"}, 1), "Red 0 1 0 TeXcolorrgb");
  EXPECT_EQ(errtext(), said);
  // Without pushed colours it is no mistake.
  restart();
  feed({"x"});
  specials({"color Blue"}, 0);
  EXPECT_EQ(errtext(), "");
  EXPECT_TRUE(spc.needcolor);
}

// Pages 1 to 4 at positions 100, 200, 300, 400: page 1 pushes Red, page 2
// pushes Blue, page 3 pops; page 2 asks for a yellow background, page 4
// for white again.
TEST_F(colors, EveryPageStartsInItsOwnColourInAnyOrder) {
  EXPECT_EQ(page(100, 0), "");
  specials({"color push Red"}, 0);
  page(200, 0);
  specials({"background  Yellow", "color push Blue"}, 0);
  page(300, 0);
  specials({"color pop"}, 0);
  page(400, 0);
  specials({"background White"}, 0);
  struct {
    int32_t pos;
    const char* start;
  } starts[] = {
      {100, ""},
      {200, "gsave Yellow clippath fill grestore Red"},
      {300, "gsave Yellow clippath fill grestore Blue"},
      {400, "Red"},
  };
  // Reverse order, then a selection, then the document twice: each page
  // starts the same way whatever came before it, also after its own colour
  // specials of the output pass.
  for (int order : {3, 2, 1, 0, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}) {
    SCOPED_TRACE(order);
    EXPECT_EQ(page(starts[order].pos, 1), starts[order].start);
    specials({"color push Green", "color push Green"}, 1);
  }
  // A later first-pass visit of a page (its section was full) restores the
  // state recorded at its first visit.
  page(200, 0);
  EXPECT_STREQ(col.stack, "\nBlack\nRed");
  EXPECT_STREQ(col.background, "Yellow");
}

// Pages that start in the state of the page before them share its record,
// so that a long document costs no memory per page; each still starts in
// its own state in any order.
TEST_F(colors, RecordsOnlyWhereThePageStartChanges) {
  for (int32_t pos = 10; pos < 1000; pos += 10) {
    page(pos, 0);
    if (pos == 500) specials({"color push Red"}, 0);
  }
  EXPECT_EQ(col.records.size(), 2u);   // the first page, and the one after the push
  for (int32_t pos : {990, 500, 510, 10, 700}) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(page(pos, 1), pos > 500 ? "Red" : "");
  }
}

// A background given on a page met again (its section was full) is that
// page's from then on, and the pages after it start with it as they would
// have; given on a page met before others followed it, it stays with that
// page.
TEST_F(colors, BackgroundOfAPageMetAgain) {
  page(100, 0);
  page(200, 0);
  page(200, 0);
  specials({"background Yellow"}, 0);
  page(300, 0);
  page(400, 0);
  page(300, 0);
  specials({"background Green"}, 0);
  const char* starts[] = {"", "gsave Yellow clippath fill grestore",
                          "gsave Green clippath fill grestore",
                          "gsave Yellow clippath fill grestore"};
  for (int i : {3, 2, 1, 0}) EXPECT_EQ(page(100 * (i + 1), 1), starts[i]) << i;
}

TEST_F(colors, BackgroundLimits) {
  page(100, 0);
  setpagebackground(std::string(120, 'c').c_str());
  EXPECT_EQ(errtext(), "");
  setpagebackground(std::string(121, 'd').c_str());
  EXPECT_EQ(errtext(), "zarvo:  color name too long; ignored\n");
  EXPECT_EQ(std::string(col.background), std::string(120, 'c'));
  setpagebackground("");
  EXPECT_EQ(std::string(col.background), std::string(120, 'c'));
}

TEST_F(colors, StackTextHasRoomFor2999Characters) {
  // 1 + 5 characters of the bottom entry, then entries of a line end and
  // 99 characters: 29 of them fill 2906, the 30th would pass 2997.
  std::string c(99, 'x');
  for (int i = 0; i < 29; ++i) stackcolor(c.c_str(), 0);
  EXPECT_EQ(col.stackend, 6 + 29 * 100);
  stackcolor(std::string(2997 - col.stackend, 'y').c_str(), 0);  // exactly full
  EXPECT_EQ(col.stackend, 2998);
  unstackcolor(0);
  EXPECT_EQ(exitstatus([&] { stackcolor(std::string(2998 - col.stackend, 'z').c_str(), 0); }), 1);
  EXPECT_EQ(errtext(), "zarvo: ! out of color stack space\n");
}

}  // namespace
