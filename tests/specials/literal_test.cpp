// Literal specials: paper and orientation requests, header files, the "!"
// header texts, literal PostScript in its forms, and the layout of literal
// text in the output.
#include <string>
#include <vector>

#include "specialfixture.h"

namespace {

class literals : public specialtest {};

const char* const conflict = "zarvo: both landscape and papersize specified:  ignoring landscape\n";

TEST_F(literals, PaperSizeAndLandscapeRequests) {
  const int32_t inch = 4736286;
  struct {
    std::vector<std::string> texts;
    int scanning;
    bool landscape;
    int32_t width, height;
    bool warns;
  } cases[] = {
      {{"landscape"}, 1, true, 0, 0, false},
      {{"landscape is a prefix"}, 0, true, 0, 0, false},
      {{"papersize=8.5in,11in"}, 1, false, 8 * inch + inch / 2, 11 * inch, false},
      {{"papersize = =2in, 3in"}, 0, false, 2 * inch, 3 * inch, false},
      // the first complete size wins
      {{"papersize=1in,2in", "papersize=3in,4in"}, 1, false, inch, 2 * inch, false},
      // and it wins over landscape, whichever came first
      {{"papersize=1in,2in", "landscape"}, 1, false, inch, 2 * inch, true},
      {{"landscape", "papersize=1in,2in"}, 1, false, inch, 2 * inch, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.texts[0]);
    restart();
    first(c.texts, c.scanning);
    EXPECT_EQ(drv.landscape, c.landscape);
    EXPECT_EQ(drv.paperwidth, c.width);
    EXPECT_EQ(drv.paperheight, c.height);
    EXPECT_EQ(errtext(), c.warns ? conflict : "");
    EXPECT_FALSE(spc.needspecial);
    // the output pass passes them over
    EXPECT_EQ(second(c.texts), "");
  }
}

TEST_F(literals, HeaderSpecialsAddTheBareName) {
  file("x.pro",
       "%!\n%%VMusage: 1 700\n% (the comment is read more than 20 bytes before the end)\n");
  file("y.pro", "%!\n");
  first({"header=x.pro", "header = (y.pro) ", "header(x.pro)", "header=", "header ()"});
  std::vector<std::string> names;
  for (namenode* n = out.headerlist.head; n; n = n->next) names.push_back(n->name);
  EXPECT_EQ(names, (std::vector<std::string>{"x.pro", "y.pro"}));
  EXPECT_EQ(drv.fontmem, -700 - 3);  // each charged once, when first named
  EXPECT_TRUE(spc.needspecial);
  EXPECT_EQ(exitstatus([&] { first({"header=missing.pro"}); }), 1);
  EXPECT_EQ(errtext().substr(0, 50), "zarvo: ! Couldn't find header file missing.pro (al");
}

TEST_F(literals, XtexSpecialsMeanNothingInEitherPass) {
  first({"xtex:gr 1 2"});
  EXPECT_FALSE(spc.needspecial);
  EXPECT_EQ(second({"xtex:gr 1 2"}), "");
  EXPECT_EQ(errtext(), "");
}

TEST_F(literals, LiteralPostScriptForms) {
  file("box.ps", "boxcode\n");
  file("q.ps", "quoted\n");
  struct {
    const char* text;
    const char* ps;
  } cases[] = {
      {"ps:  gsave", "100 200 a\n  gsave\n"},
      {"ps:", "100 200 a\n\n"},
      {"ps::[begin] 1 2 moveto", "100 200 a\n 1 2 moveto\n"},
      // the point is not set for the others
      {"ps::[end] grestore", "\n grestore\n"},
      {"ps::code", "\ncode\n"},
      {"ps: plotfile box.ps", "100 200 a\n%%BeginDocument: box.ps\nboxcode\n%%EndDocument\n"},
      {"ps: plotfile   \"q.ps\" more", "100 200 a\n%%BeginDocument: q.ps\nquoted\n%%EndDocument\n"},
      // a backquoted name is looked for along the header path
      {"ps: plotfile `box.ps", "100 200 a\n%%BeginDocument: box.ps\nboxcode\n%%EndDocument\n"},
      {"ps:plotfile box.ps", "100 200 a\nplotfile box.ps\n"},
      {"\" 0 0 moveto", "100 200 a @beginspecial @setspecial\n 0 0 moveto\n \n@endspecial"},
  };
  for (auto& c : cases) {
    restart();
    EXPECT_EQ(second({c.text}), c.ps) << c.text;
    EXPECT_EQ(errtext(), "") << c.text;
    // Afterwards the PostScript side's point and font count as unknown.
    if (std::string(c.text).rfind("ps:", 0) == 0) {
      EXPECT_EQ(out.currentpsfont, -1);
    }
  }
}

// Literal code comes after the characters the page set before it.
TEST_F(literals, PendingStringIsShownBeforeCodeWrittenAsItIs) {
  for (const char* text : {"ps::[end] grestore", "ps::x"}) {
    restart();
    feed({text});
    captureoutput();
    addstringchar('A');
    dospecial(static_cast<int32_t>(std::string(text).size()));
    std::string code = std::string(text).substr(text[4] == '[' ? 9 : 4);
    EXPECT_EQ(output(), "(A)p\n" + code + "\n") << text;
  }
}

TEST_F(literals, RawTextBreaksAtSpacesAfterColumn65OutsideStrings) {
  std::string a(64, 'a');
  struct {
    std::string text;
    std::string written;
  } cases[] = {
      // the space at column 65 stays; one further on becomes a line end
      {a + " b c", a + " b\nc"},
      {a + "bb c d", a + "bb\nc d"},
      // a line end in the text does not restart the count
      {"x\n" + a + " y", "x\n" + a + "\ny"},
      // never inside a string, whatever its length
      {"(" + a + " x y) z", "(" + a + " x y)\nz"},
      // an escaped parenthesis neither opens nor closes one
      {"\\(" + a + " x", "\\(" + a + "\nx"},
      {"(" + a + "\\) x) y", "(" + a + "\\) x)\ny"},
      {"", ""},
  };
  for (auto& c : cases) {
    restart();
    captureoutput();
    emitrawtext(c.text.c_str());
    EXPECT_EQ(output(), "\n" + c.written + "\n") << c.text;
    EXPECT_EQ(out.outcolumn, 0);  // the token layer is left as it was
  }
}

TEST_F(literals, HeaderTextsGoIntoOneBlockOldestFirst) {
  captureoutput();
  emitliteralheaders();
  EXPECT_EQ(output(), "");  // nothing without "!" specials
  first({"!/a 1 def", "   !  /b { 2 } def  "});
  EXPECT_TRUE(spc.needspecial);
  EXPECT_EQ(second({"!/c 3 def"}), "");  // the output pass passes them over
  captureoutput();
  emitliteralheaders();
  EXPECT_EQ(output(),
            "TeXDict begin @defspecial\n\n/a 1 def\n\n  /b { 2 } def\n \n@fedspecial end");
}

}  // namespace
