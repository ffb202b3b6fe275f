// Output primitives: separation, line breaking, strings, moves, rules, hex
// and the copying of header, figure and segmented font files.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/paths.h"
#include "driver/driver.h"
#include "dvi/dvi.h"
#include "output/output.h"
#include "testutil.h"

namespace {

// Drives the output primitives directly and compares the exact bytes they write. SetUp captures
// the output and silences the progress text, so errtext() holds just messages. A test sets the
// wanted position in pg, calls the emit functions, and reads output() together with the state kept
// in out: the column, the pending string, the last move and the PostScript position. Output
// accumulates within a test, so later checks compare the whole text or cut off what was there
// before.
class primitivestest : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
    captureoutput();
    drv.silent = true;
  }
  // A header directory and a figure directory with the given files.
  void files(const std::vector<std::pair<std::string, std::string>>& headers,
             const std::vector<std::pair<std::string, std::string>>& figures = {}) {
    // Every call makes new directories, so files from an earlier call are no longer found. The
    // paths must be set again after the strings change, since the old c_str() pointers are then
    // invalid.
    hdir_ = maketempdir();
    fdir_ = maketempdir();
    for (auto& [n, b] : headers) writefile(hdir_ + "/" + n, b);
    for (auto& [n, b] : figures) writefile(fdir_ + "/" + n, b);
    paths.headerpath = hdir_.c_str();
    paths.figpath = fdir_.c_str();
  }
  // Changes only the wanted position; nothing is written until syncposition, emitrule or emitchar
  // compares it with the position in out.
  void moveto(int32_t h, int32_t v) {
    pg.hpixel = h;
    pg.vpixel = v;
  }

 private:
  std::string hdir_, fdir_;
};

// Only "a" and "b" need a space between them. The parentheses, the raw character and the line end
// already separate what follows.
TEST_F(primitivestest, TokensAreSeparatedOnlyWhereNeeded) {
  emittoken("a");
  emittoken("b");
  addstringchar('x');
  flushstring();
  emittoken("c");
  emitrawchar('!');
  emitcommand('d');
  endline();
  emittoken("e");
  EXPECT_EQ(output(), "a b(x)c!d\ne");
}

// Six tokens and five spaces make 6 * 9 + 5 = 59 columns. The seventh would end at 59 + 1 + 9 =
// 69, well below 78, but past column 58 a needed space becomes a line end.
TEST_F(primitivestest, TokenAfterColumn58GoesToNewLineEvenIfItFits) {
  for (int i = 0; i < 7; i++) emittoken("123456789");
  // Six tokens end at column 59; the seventh would fit but needs a space.
  EXPECT_EQ(output(), "123456789 123456789 123456789 123456789 123456789 123456789\n123456789");
  EXPECT_EQ(out.outcolumn, 9);
}

TEST_F(primitivestest, TokenThatWouldReachColumn78BreaksAfterDelimiterToo) {
  std::string s(70, 'a');
  for (char c : s) addstringchar(c);
  flushstring();  // column 72, after a delimiter
  emittoken("bcdef");  // 72 + 5 = 77: fits without a space
  emittoken("x");      // needs a space at column 77: new line
  EXPECT_EQ(output(), "(" + s + ")bcdef\nx");
  // The column is set by hand while the real line holds just "x", which is why "q" follows it
  // directly. afterdelim is set again before 'r' because a command letter is no delimiter.
  out.outcolumn = 76;
  out.afterdelim = true;
  emitcommand('q');  // 76 + 2 does not exceed 78
  out.afterdelim = true;
  emitcommand('r');  // 77 + 2 does: new line
  EXPECT_EQ(output(), "(" + s + ")bcdef\nxq\nr");
}

// Octal escapes have three digits, so a digit that follows in the string cannot be read as part of
// the code: 200 is 3 * 64 + 1 * 8 + 0, written \310.
TEST_F(primitivestest, StringEscapes) {
  struct {
    int code;
    const char* text;
  } cases[] = {{'A', "A"},    {'%', "\\045"}, {'(', "\\("},   {')', "\\)"},  {'\\', "\\\\"},
               {0, "\\000"},  {31, "\\037"},  {127, "\\177"}, {200, "\\310"}, {' ', " "},
               {126, "~"}};
  for (auto& c : cases) {
    addstringchar(c.code);
    EXPECT_EQ(std::string(out.pendingtext, out.pendinglen), c.text) << "code " << c.code;
    // Drops the pending text without writing it, so the next case starts from an empty string.
    out.pendinglen = 0;
  }
}

// 73 characters, two parentheses and "p" fill 76 columns. The next string, "(a)", would end at 79,
// past 78, and so starts a new line.
TEST_F(primitivestest, The74thCharacterClosesTheString) {
  for (int i = 0; i < 74; i++) addstringchar('a');
  EXPECT_EQ(out.pendinglen, 1);
  flushstring();
  EXPECT_EQ(output(), "(" + std::string(73, 'a') + ")p\n(a)");
}

// The length is tested before a character is added: at 72 another four-character escape is still
// accepted, giving 76, and the next one closes the string. With its parentheses it takes all 78
// columns.
TEST_F(primitivestest, EscapedStringNeverExceeds76) {
  for (int i = 0; i < 19; i++) addstringchar('%');  // 76 characters
  EXPECT_EQ(out.pendinglen, 76);
  addstringchar('%');
  EXPECT_EQ(out.pendinglen, 4);
  std::string full;
  for (int i = 0; i < 19; i++) full += "\\045";
  // A 76-character string starts a line of its own; "p" no longer fits.
  EXPECT_EQ(output(), "\n(" + full + ")\np");
}

// Moves from -4 to 3 have letters of their own, l to s, and leave lastmove alone. Otherwise a move
// within 4 of lastmove is written as a letter from c to k, with g for the same move: after 10, a
// move of 12 is 2 more and gives i, and after 12, a move of 8 is 4 less and gives c. Other moves
// are written as a number with b. Both b and the letters c to k make the move the new lastmove, so
// the order of the steps matters.
TEST_F(primitivestest, ShowLettersAfterHorizontalMoves) {
  forgetstate();
  moveto(100, 200);
  syncposition();
  // Each step: set a character, move by d, synchronise.
  struct {
    int32_t d;
    const char* written;
    int32_t lastmove;
  } steps[] = {
      {3, "(A)s", 0},    {-4, "(A)l", 0},  {1, "(A)q", 0},   {10, "(A)10 b", 10},
      {10, "(A)g", 10},  {12, "(A)i", 12}, {8, "(A)c", 8},   {-10, "(A)-10 b", -10},
  };
  std::string expect = "100 200 a";
  for (auto& s : steps) {
    addstringchar('A');
    moveto(pg.hpixel + s.d, 200);
    syncposition();
    expect += s.written;
    EXPECT_EQ(output(), expect) << "move " << s.d;
    EXPECT_EQ(out.lastmove, s.lastmove) << "move " << s.d;
    EXPECT_EQ(out.pshpos, pg.hpixel);
  }
}

// w and x take differences (15 - 10 = 5, 32 - 20 = 12), while a and y take the absolute position.
// y also shows the pending string, so no separate p is written.
TEST_F(primitivestest, MovesWithoutPendingStringAndVerticalMoves) {
  forgetstate();
  moveto(10, 20);
  syncposition();  // both unknown: absolute
  moveto(15, 20);
  syncposition();  // horizontal, nothing pending
  moveto(15, 32);
  syncposition();  // vertical only
  moveto(7, 40);
  syncposition();  // both
  addstringchar('B');
  moveto(9, 50);
  syncposition();  // vertical with a string pending
  moveto(9, 50);
  syncposition();  // nothing to do
  EXPECT_EQ(output(), "10 20 a 5 w 12 x 7 40 a(B)9 50 y");
  EXPECT_EQ(out.psvpos, 50);
}

// The true difference is -4294967200, which does not fit in 32 bits; adding 2^32 = 4294967296
// gives 96.
TEST_F(primitivestest, MoveDifferencesWrapInsteadOfOverflowing) {
  out.pshpos = 2147483600;
  out.psvpos = 0;
  moveto(-2147483600, 0);
  syncposition();
  EXPECT_EQ(output(), "96 w");
}

// A rule first shows the pending string, then writes its absolute position. V stands for the size
// of the rule before it, so a new height brings back v with both numbers. forgetstate also drops
// the remembered size, so the last rule is written in full although it equals the one before.
TEST_F(primitivestest, RepeatedRuleSizeUsesV) {
  forgetstate();
  moveto(10, 20);
  addstringchar('x');
  emitrule(30, 4);
  moveto(50, 60);
  emitrule(30, 4);
  emitrule(30, 5);
  forgetstate();
  emitrule(30, 5);
  EXPECT_EQ(output(), "(x)p 10 20 30 4 v 50 60 V 50 60 30 5 v 50 60 30 5 v");
  EXPECT_EQ(out.pshpos, nopos);  // rules leave the current point alone
}

TEST_F(primitivestest, CharactersAdvanceByEscapement) {
  forgetstate();
  // Font 1 counts as already selected, so no font name appears in the output.
  out.currentpsfont = 1;
  moveto(100, 100);
  emitchar(1, 'A', 7);
  moveto(107, 100);
  emitchar(1, 'A', 7);  // where the string left the point: no move
  // The two characters before it end at 100 + 7 + 7 = 114, so 116 is a move of 2, which shows the
  // string with r.
  moveto(116, 100);
  emitchar(1, 'A', 7);  // two pixels further
  closepage();
  EXPECT_EQ(output(), "100 100 a(AA)r(A)p eop");
}

// The positions 5, 10 and 16 are just where the advances 5, 5 and 6 leave the point, so no moves
// are written and the font changes stand alone. The old string must be shown before the new font
// is selected, or its characters would print in the wrong font.
TEST_F(primitivestest, FontChangeShowsThePendingStringAndSelectsOnce) {
  forgetstate();
  moveto(0, 0);
  emitchar(1, 'a', 5);
  moveto(5, 0);
  emitchar(1, 'a', 5);
  moveto(10, 0);
  emitchar(63, 'b', 6);
  moveto(16, 0);
  emitchar(1, 'a', 5);
  closepage();
  EXPECT_EQ(output(), "0 0 a Fa(aa)p Ga(b)p Fa(a)p eop");
  EXPECT_EQ(out.currentpsfont, 1);
}

// A line holds 78 / 2 = 39 bytes; the other 11 take 22 columns on the second line. A byte's two
// digits are never split: at column 76 one byte fills the line to 78 and the next starts a new
// one.
TEST_F(primitivestest, HexLinesFillTo78Columns) {
  std::vector<uint8_t> b(50);
  for (int i = 0; i < 50; i++) b[i] = static_cast<uint8_t>(i * 5 + 0xA0);
  emithex(b.data(), 50);
  std::string o = output();
  ASSERT_EQ(o.size(), 78u + 1 + 22u);
  EXPECT_EQ(o.substr(0, 6), "A0A5AA");
  EXPECT_EQ(o[78], '\n');
  EXPECT_EQ(out.outcolumn, 22);
  EXPECT_EQ(out.afterdelim, true);  // untouched by hex
  out.outcolumn = 76;
  emithex(b.data(), 2);  // one byte still fits at 76
  EXPECT_EQ(output().substr(o.size()), "A0\nA5");
}

// The output buffer is written in blocks: what passes through it arrives
// whole and in order, whatever the size of the pieces; with no document
// open nothing is written anywhere.
TEST_F(primitivestest, OutputLargerThanTheBufferArrivesWholeAndInOrder) {
  std::string want;
  // One and a half times the buffer, so the block can never fit in it whole.
  std::string block(3 * outbuffersize / 2, 'b');
  std::string longtext(5000, 'p');
  for (int i = 0; i < 3; ++i) {
    outchar('c');
    outstring("token ");
    outblock(block.data(), static_cast<int32_t>(block.size()));
    outprintf("%s|%d\n", longtext.c_str(), i);
    want += "ctoken " + block + longtext + "|" + std::to_string(i) + "\n";
  }
  EXPECT_EQ(output(), want);
  // outclose() leaves drv.outfile null, and the writes after it must neither fail nor set it. The
  // pointer is kept so that it can be put back for output() and the fixture.
  FILE* f = drv.outfile;
  EXPECT_TRUE(outclose());
  outchar('x');
  outstring("dropped");
  outprintf("%d", 1);
  EXPECT_EQ(drv.outfile, nullptr);
  drv.outfile = f;   // closed by the fixture
  EXPECT_EQ(output(), want);
}

// The values lie on both sides of changes in the number of digits. INT32_MIN is the special case:
// its positive counterpart does not fit in 32 bits, so it cannot simply be negated.
TEST_F(primitivestest, IntegersAreWrittenAsPrintfWritesThem) {
  const int32_t values[] = {0,          1,          -1,        9,         10,        -9,
                            -10,        99,         100,       -99,       -100,      999,
                            1000,       12345,      99999,     100000,    -654321,   9999999,
                            10000000,   99999999,   100000000, 999999999, 1000000000,
                            -999999999, -1000000000, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  std::string want;
  for (int32_t v : values) {
    emitinteger(v);
    endline();
    want += std::to_string(v) + "\n";
  }
  EXPECT_EQ(output(), want);
}

// A string is copied into the output buffer in one fixed-size piece when
// the buffer has room for it, and through the block writer when it has
// not: both sides of that line give the same bytes.
TEST_F(primitivestest, StringsAtTheEndOfTheBufferArriveWhole) {
  std::string want, full;
  // 72 characters, which need no line end at column 0.
  for (int i = 0; i < 18; i++) full += "\\045";
  // The string takes 74 bytes with its parentheses, so these sizes run from too little room to
  // more than enough.
  for (int32_t room = 70; room <= 90; ++room) {
    SCOPED_TRACE(room);
    // Filler up to the end of the buffer when less than room is left, then
    // to room bytes before its end.
    int32_t left = static_cast<int32_t>(out.outend - out.outnext);
    // With 5 bytes left and room at 81, for example, 5 dots fill the buffer and outbuffersize - 81
    // more go into the next one. With enough left, this filler is empty and the second one does it
    // all.
    std::string filler(static_cast<size_t>(left < room ? left : 0), '.');
    outblock(filler.data(), static_cast<int32_t>(filler.size()));
    std::string more(static_cast<size_t>(left < room ? outbuffersize - room : left - room), '.');
    outblock(more.data(), static_cast<int32_t>(more.size()));
    filler += more;
    ASSERT_EQ(out.outend - out.outnext, room);
    for (int i = 0; i < 18; i++) addstringchar('%');
    // The filler has no line ends, so the column is set to 0 by hand; otherwise flushstring could
    // put a line end before the string.
    out.outcolumn = 0;
    flushstring();
    endline();
    want += filler + "(" + full + ")\n";
  }
  EXPECT_EQ(output(), want);
}

// The character would land in column 79, so the line ends first. The token then follows it without
// a space.
TEST_F(primitivestest, RawCharactersBreakAt78AndCountAsDelimiters) {
  out.outcolumn = 78;
  emitrawchar('#');
  emittoken("t");
  EXPECT_EQ(output(), "\n#t");
}

// As doubles the first two would round to 0.01 and 2.00. The nearest single precision values lie
// just below 0.005 and just above 2.005, which turns both results round.
TEST_F(primitivestest, RealsAreReducedToSinglePrecision) {
  struct {
    double x;
    const char* text;
  } cases[] = {{0.0050000001, "0.00"}, {2.0049999999, "2.01"}, {-3.14159, "-3.14"}, {0, "0.00"}};
  for (auto& c : cases) {
    // Puts each number on its own line; at column 0, as in the first round, it writes nothing.
    endline();
    emitreal(c.x);
  }
  EXPECT_EQ(output(), "0.00\n2.01\n-3.14\n0.00");
}

// File copying

TEST_F(primitivestest, HeaderTextCopyFramedAndCompleted) {
  // Covers CR LF and a lone CR, which both become one newline, a control-D, which is dropped, and
  // a last line without an end, which gets one. The empty file still gets its frame. The "x" line
  // is ended first because the %% comments must start a line.
  files({{"a.pro", "/a 1 def\r\n/b\x04 2 def\r/c 3 def"}, {"e.pro", ""}});
  emittoken("x");
  includefile("a.pro");
  includefile("e.pro");
  EXPECT_EQ(output(),
            "x\n%%BeginProcSet: a.pro\n/a 1 def\n/b 2 def\n/c 3 def\n%%EndProcSet\n"
            "%%BeginProcSet: e.pro\n%%EndProcSet\n");
  EXPECT_EQ(out.outcolumn, 0);
}

// Only lines with % in their first column are dropped, including %%last, which has no line end. An
// indented comment or one behind code stays. nocomments leaves out the ProcSet frame in both runs;
// pullcomments alone decides about the file's own lines.
TEST_F(primitivestest, CommentRemovalWithK) {
  const char* text = "%!PS\n/a 1 def % kept\n%dropped\r\n  %kept\n%%last";
  files({{"k.pro", text}});
  drv.pullcomments = true;
  drv.nocomments = true;
  includefile("k.pro");
  EXPECT_EQ(output(), "/a 1 def % kept\n  %kept\n");
  size_t before = output().size();
  drv.pullcomments = false;
  includefile("k.pro");
  EXPECT_EQ(output().substr(before), "%!PS\n/a 1 def % kept\n%dropped\n  %kept\n%%last\n");
}

TEST_F(primitivestest, FiguresUseTheFigurePathAndDocumentComments) {
  // h.ps exists in both directories with different text, so the output shows which path was
  // searched.
  files({{"h.ps", "header side\n"}}, {{"f.ps", "figure\n"}, {"h.ps", "figure side\n"}});
  includefigure("f.ps", false);
  includefigure("h.ps", true);  // backquoted: header path
  EXPECT_EQ(out.includemode, 0);
  EXPECT_EQ(output(),
            "%%BeginDocument: f.ps\nfigure\n%%EndDocument\n"
            "%%BeginDocument: h.ps\nheader side\n%%EndDocument\n");
  size_t before = output().size();
  // Unlike a missing header, a missing figure only warns: nothing is written, not even the
  // document comments, and the run goes on.
  includefigure("missing.ps", false);
  EXPECT_EQ(output().size(), before);
  EXPECT_NE(errtext().find("zarvo: Couldn't find figure file missing.ps; continuing\n"),
            std::string::npos);
}

TEST_F(primitivestest, MissingHeaderIsFatal) {
  files({});
  EXPECT_EQ(exitstatus([] { includefile("none.pro"); }), 1);
  EXPECT_NE(errtext().find("! Couldn't find header file none.pro"), std::string::npos);
}

// With its brackets the name takes 16 columns. It still goes on the line from column 60 but not
// from 70, where a line end comes first and the column restarts, ending at 16.
TEST_F(primitivestest, ProgressShowsNamesAndWrapsAt75) {
  files({{"abcdefghij.pro", "x\n"}});
  drv.silent = false;
  drv.errcolumn = 60;
  includefile("abcdefghij.pro");
  drv.errcolumn = 70;
  includefile("abcdefghij.pro");
  EXPECT_EQ(errtext(), "<abcdefghij.pro>\n<abcdefghij.pro>");
  EXPECT_EQ(drv.errcolumn, 16);
}

// Builds one segment: the byte 0x80, the type, the length in four bytes with the lowest first (300
// is 2C 01 00 00), then the data. The end mark, type 3, has no length, so the tests append it by
// hand.
std::string segment(int type, const std::string& data) {
  std::string s = "\x80";
  s += static_cast<char>(type);
  uint32_t n = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; i++) s += static_cast<char>((n >> (8 * i)) & 255);
  return s + data;
}

// Text segments have their CRs turned into newlines and binary ones become hex, 38 bytes to a
// line: 100 bytes give 76, 76 and 48 digits. The first byte is 150, hex 96, and the last 249, hex
// F9.
TEST_F(primitivestest, SegmentedType1BinaryAsHexLines) {
  std::string bin;
  for (int i = 0; i < 100; i++) bin += static_cast<char>(i + 150);
  files({{"f.pfb", segment(1, "%!FontType1\rabc\r") + segment(2, bin) + segment(1, "\r0000\r") +
                       "\x80\x03"}});
  includefile("f.pfb");
  std::string o = output();
  // Skips the %%BeginProcSet line, so that the offsets below count from the start of the font.
  std::string body = o.substr(o.find('\n') + 1);
  ASSERT_EQ(body.substr(0, 17), "%!FontType1\nabc\n\n");
  std::vector<std::string> lines;
  size_t p = 17;
  for (int i = 0; i < 3; i++) {
    size_t e = body.find('\n', p);
    lines.push_back(body.substr(p, e - p));
    p = e + 1;
  }
  EXPECT_EQ(lines[0].size(), 76u);
  EXPECT_EQ(lines[1].size(), 76u);
  EXPECT_EQ(lines[2].size(), 48u);
  EXPECT_EQ(lines[0].substr(0, 4), "9697");
  EXPECT_EQ(lines[2].substr(44), "F8F9");
  EXPECT_EQ(body.substr(p), "0000\n\n%%EndProcSet\n");
  EXPECT_EQ(errtext(), "");
}

// After an unknown type reading goes on directly with the next segment, so "cd" is still copied.
// The other cases stop where the file breaks: nine bytes hold a six-byte segment header and three
// of the six data bytes, so "abc" is kept. In each case there is one warning, the run continues
// and the last line is completed.
TEST_F(primitivestest, DamagedSegmentedFilesWarnAndKeepWhatWasRead) {
  struct {
    std::string file;
    std::string copied;
    const char* warning;
  } cases[] = {
      {segment(1, "ab") + "\x80\x07" + segment(1, "cd") + "\x80\x03", "abcd\n",
       "saw type other than 1, 2, or 3 in MS-DOS font file"},
      {segment(1, "abcdef").substr(0, 9), "abc\n", "premature EOF in MS-DOS font file"},
      {segment(1, "ab") + "x", "ab\n", "saw non-MSDOS header in MSDOS font file"},
      {segment(2, "\x01\x02") + "\x80", "\n0102\n", "premature EOF in MS-DOS font file"},
      // No end segment: the file was cut at a segment boundary.
      {segment(1, "ab") + segment(2, "\x01"), "ab\n01\n", "premature EOF in MS-DOS font file"},
  };
  // Without the ProcSet frame the output is just the copied data.
  drv.nocomments = true;
  int i = 0;
  for (auto& c : cases) {
    std::string name = "d" + std::to_string(i++) + ".pfb";
    files({{name, c.file}});
    size_t before = output().size();
    size_t errbefore = errtext().size();
    includefile(name.c_str());
    EXPECT_EQ(output().substr(before), c.copied) << name;
    EXPECT_EQ(errtext().substr(errbefore), std::string("zarvo: ") + c.warning + "\n") << name;
  }
}

// The file is found as a figure, but its segments send it through the header search. As the header
// directory is empty, the run ends with the fatal header message and not with the figure warning.
TEST_F(primitivestest, SegmentedFigureIsSearchedAgainOnTheHeaderPath) {
  files({}, {{"g.pfb", segment(1, "x") + "\x80\x03"}});
  EXPECT_EQ(exitstatus([] { includefigure("g.pfb", false); }), 1);
  EXPECT_NE(errtext().find("! Couldn't find header file g.pfb"), std::string::npos);
}

}  // namespace
