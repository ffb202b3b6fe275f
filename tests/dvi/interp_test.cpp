// Page interpretation: the rounding discipline of moves, drift correction,
// rule sizes, the DVI stack and virtual characters, checked in the page
// text written.  A put_rule of 1 x 1 DVI units serves as a probe: it is
// written as "hpixel vpixel 1 1 v" (or "hpixel vpixel V" when repeated).
//
// The preamble makes 1000 DVI units one pixel at 300 dpi, so the page's
// small-move limit is 7500 units both ways.
#include <functional>
#include <string>

#include "fonts/fonts.h"
#include "pagefixture.h"

namespace {

constexpr int32_t num = 254000, den = 300000;

class interptest : public pagetest {
 public:
  // One page running `body`, font 0 (at size 30000: small moves below 5000)
  // and font 1 defined; returns the page text after "bop".
  void load(const std::function<void(dvibuilder&)>& body) {
    b = dvibuilder{};
    b.pre(num, den, 1000);
    b.fntdef(0, 0, 30000, 30000, "fa");
    b.fntdef(1, 0, 2 << 20, 2 << 20, "vf");
    b.bop(0);
    body(b);
    b.eop();
    b.post();
    open(b);
    nextpage();
    bitmap(font(0), 100);
    font(0)->psnum = 1;
    // A: 10.4 pixels wide, escapement 10.
    setglyph(font(0), 65, glyph(0, 8, 8), chdrawable, 10400, 10);
    // B: not downloaded in this section.
    setglyph(font(0), 66, glyph(0, 8, 8), 0, 2000, 2);
    captureoutput();
  }
  std::string page() {
    emitpage();
    std::string o = output();
    size_t at = o.find(" bop");
    EXPECT_NE(at, std::string::npos) << o;
    return at == std::string::npos ? o : o.substr(at + 4);
  }
  dvibuilder b;
};

std::string probe(int32_t h, int32_t v) { return " " + std::to_string(h) + " " + std::to_string(v) + " 1 1 v"; }

TEST_F(interptest, DriftPullsCharactersBackWithinThreePixels) {
  load([](dvibuilder& d) {
    d.fnt(0);
    for (int i = 0; i < 10; ++i) d.setchar(65);
    d.putrule(1, 1);
  });
  // Exact positions 10.4 n; escapements add 10 n.  After the ninth
  // character the pixel position (90) is 4 behind round(93.6) and is pulled
  // up to 91, so the tenth character is shown one pixel further on.
  char label[4];
  fontlabel(1, label);
  EXPECT_EQ(page(), " 0 0 a " + std::string(label) + "(AAAAAAAAA)q(A)p 101 0 1 1 v eop");
}

// The drift check of the interpreter's bulk loop is left out where no
// correction can fall due; a nop after every command makes it check every
// character instead.  The two must write the same page, whatever the
// characters' rounding errors, the maximum drift and the moves.
TEST_F(interptest, DriftChecksLeftOutOnlyWhereNoCorrectionIsDue) {
  struct glyphcase {
    int code;
    int32_t width;   // DVI units (1000 a pixel)
    int16_t escapement;
  };
  const glyphcase glyphs[] = {{'a', 10400, 10}, {'b', 9600, 10}, {'c', 10000, 10},
                              {'d', 10499, 10}, {'e', 3700, 3},  {'f', 20501, 21}};
  struct driftcase {
    const char* name;
    int16_t maxdrift;
    std::string text;   // characters; ' ' a small move, '_' a large one, '-' a backspace
    bool corrected;     // a correction falls inside a word
  };
  const driftcase cases[] = {
      {"gaining", 3, std::string(40, 'a'), true},
      {"losing", 3, std::string(40, 'b'), true},
      {"exact, longer than the budget's 16 characters", 3, std::string(40, 'c'), false},
      {"mixed words", 3, "abd fea_bbbb cccccc ddddddddddd_eeeeeeeee aaaa-bbbb ffff", true},
      {"no drift allowed", 0, "aaaa bbbb_cdef dddddddd", true},
      {"one pixel", 1, "ddddddddddddddd fffffff_aaaaaaa bbb", true},
      {"wide", 1000, std::string(60, 'f') + "_" + std::string(30, 'e'), false},
      {"negative", -1, "abcdef abcdef", true},
  };
  auto body = [](const std::string& text, bool checkeach) {
    return [=](dvibuilder& d) {
      d.fnt(0);
      for (char c : text) {
        if (c == ' ') {
          d.right(2100);
        } else if (c == '_') {
          d.right(9000);
        } else if (c == '-') {
          d.right(-1300);
        } else {
          d.setchar(c);
        }
        if (checkeach) d.nop();
      }
      d.putrule(1, 1);
    };
  };
  for (const driftcase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pages[2];
    for (int checkeach = 0; checkeach < 2; ++checkeach) {
      restart();
      load(body(c.text, checkeach != 0));
      drv.maxdrifth = c.maxdrift;
      for (const glyphcase& g : glyphs)
        setglyph(font(0), g.code, glyph(0, 8, 8), chdrawable, g.width, g.escapement);
      pages[checkeach] = page();
    }
    EXPECT_EQ(pages[0], pages[1]);
    // A correction inside a word splits its string.
    size_t strings = 0;
    for (char ch : pages[1]) strings += ch == ')';
    size_t words = 1;
    for (char ch : c.text) words += ch == ' ' || ch == '_' || ch == '-';
    EXPECT_EQ(strings > words, c.corrected) << pages[1];
  }
}

struct movecase {
  const char* name;
  std::function<void(dvibuilder&)> moves;
  int32_t h, v;
};

TEST_F(interptest, SmallAndLargeMoves) {
  auto three = [](dvibuilder& d) {
    for (int i = 0; i < 3; ++i) d.right(600);   // 1 pixel each, exact 1.8
  };
  const movecase cases[] = {
      {"hsmall is large", [&](dvibuilder& d) { three(d); d.right(7500); }, 9, 0},
      {"below hsmall is small", [&](dvibuilder& d) { three(d); d.right(7499); }, 10, 0},
      {"-6 hsmall is large", [&](dvibuilder& d) { three(d); d.right(-45000); }, -43, 0},
      {"above -6 hsmall is small", [&](dvibuilder& d) { three(d); d.right(-44999); }, -42, 0},
      {"font's small space", [&](dvibuilder& d) { d.fnt(0); three(d); d.right(5000); }, 7, 0},
      {"small moves drift", [](dvibuilder& d) { for (int i = 0; i < 9; ++i) d.right(1400); }, 10, 0},
      {"w and x registers", [](dvibuilder& d) { d.w(600); d.w0(); d.w0(); d.x(7500); d.x0(); }, 17, 0},
      {"vsmall is large", [](dvibuilder& d) { for (int i = 0; i < 3; ++i) d.down(600); d.down(-7500); }, 0, -6},
      {"above -vsmall is small", [](dvibuilder& d) { for (int i = 0; i < 3; ++i) d.down(600); d.down(-7499); }, 0, -4},
      {"y and z registers", [](dvibuilder& d) { d.y(600); d.y0(); d.z(600); d.z0(); }, 0, 4},
      {"vertical drift", [](dvibuilder& d) { for (int i = 0; i < 9; ++i) d.down(1400); }, 0, 10},
      {"push and pop", [](dvibuilder& d) { d.right(600); d.push(); d.right(9000); d.down(9000); d.w(5000); d.pop(); d.w0(); }, 1, 0},
  };
  for (const movecase& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    load([&](dvibuilder& d) {
      c.moves(d);
      d.putrule(1, 1);
    });
    EXPECT_EQ(page(), probe(c.h, c.v) + " eop");
  }
}

TEST_F(interptest, PageOffsetsStartThePosition) {
  drv.offsetx = 4736287;        // an inch
  drv.offsety = -4736287 / 2;
  load([](dvibuilder& d) { d.putrule(1, 1); });
  EXPECT_EQ(page(), probe(300, -150) + " eop");
}

TEST_F(interptest, RuleSizesRoundUpAndRepeat) {
  load([](dvibuilder& d) {
    d.setrule(2000, 2500);   // 2 x 3 pixels (2.5 rounds up)
    d.setrule(1500, 2001);   // same size: "V", 3 further on
    d.putrule(0, 5000);      // nothing
    d.setrule(-1, 5000);     // nothing drawn; h moves 5 pixels, drift pulls 6 to 7
    d.putrule(1, 1);
  });
  EXPECT_EQ(page(), " 0 0 3 2 v 3 0 V 7 0 1 1 v eop");
}

TEST_F(interptest, UndownloadedCharacterStillMoves) {
  load([](dvibuilder& d) {
    d.fnt(0);
    d.setchar(66);
    d.putchar(66);
    d.putrule(1, 1);
  });
  EXPECT_EQ(page(), probe(2, 0) + " eop");
}

TEST_F(interptest, StackDepth) {
  load([](dvibuilder& d) {
    for (int i = 0; i < 99; ++i) d.push();
    for (int i = 0; i < 99; ++i) d.pop();
  });
  EXPECT_EQ(page(), " eop");
  restart();
  load([](dvibuilder& d) {
    for (int i = 0; i < 100; ++i) d.push();
  });
  EXPECT_EQ(exitstatus([] { emitpage(); }), 1);
  EXPECT_NE(errtext().find("! Out of stack space"), std::string::npos);
  restart();
  load([](dvibuilder& d) { d.pop(); });
  EXPECT_EQ(exitstatus([] { emitpage(); }), 1);
  EXPECT_NE(errtext().find("! More pops than pushes"), std::string::npos);
}

TEST_F(interptest, VirtualCharacters) {
  // Font 1 is virtual at twice its design size; its character 65 shows A
  // of font 0 (escapement 10, one pixel more than its own 9) and draws a
  // rule of 1000 x 1000 fix-word units, that is 2 x 2 pixels.
  auto setup = [](interptest& t) {
    t.virtualfont(t.font(1), {t.font(0)});
    t.setpacket(t.font(1), 65, {65, 137, 0, 0, 3, 232, 0, 0, 3, 232}, 9000, 9);
  };
  // set: afterwards at the virtual character's escapement, corrected by the
  // pixel the packet ended off.
  load([](dvibuilder& d) {
    d.fnt(1);
    d.setchar(65);
    d.putrule(1, 1);
  });
  setup(*this);
  std::string p = page();
  EXPECT_NE(p.find("(A)p 10 0 2 2 v"), std::string::npos) << p;
  EXPECT_NE(p.find(probe(10, 0)), std::string::npos) << p;

  // put: afterwards exactly where it started.
  restart();
  load([](dvibuilder& d) {
    d.fnt(1);
    d.putchar(65);
    d.putrule(1, 1);
  });
  setup(*this);
  p = page();
  EXPECT_NE(p.find(probe(0, 0)), std::string::npos) << p;
}

TEST_F(interptest, BadCommandIsSynch) {
  load([](dvibuilder& d) { d.raw({139}); });
  EXPECT_EQ(exitstatus([] { emitpage(); }), 1);
  EXPECT_NE(errtext().find("! synch"), std::string::npos);
}

}  // namespace

namespace {

// Inside a packet moves are fix-words of the virtual font's size (twice
// font 1's design size here), and a put of a virtual character leaves the
// position exactly where it was, even when its packet ended a pixel away;
// after a set the position snaps to where the packet ended.
TEST_F(interptest, PacketMovesAreScaledAndAPutLeavesThePosition) {
  auto setup = [](interptest& t) {
    t.virtualfont(t.font(1), {t.font(0)});
    // 65: a right move of 5000 fix-words (10 pixels: a large move), then a
    // probe.  66: a kern of 500 (1 pixel); the character is 2 pixels wide.
    t.setpacket(t.font(1), 65, {144, 0x13, 0x88, 137, 0, 0, 0, 1, 0, 0, 0, 1}, 9000, 9);
    t.setpacket(t.font(1), 66, {144, 0x01, 0xf4}, 2000, 2);
  };
  load([](dvibuilder& d) {
    d.fnt(1);
    d.putchar(65);
    d.putchar(66);
    d.putrule(1, 2);
    d.setchar(66);
    d.putrule(1, 3);
  });
  setup(*this);
  // The probes: at 10 pixels (5 unscaled); after the puts at 0 (not 1);
  // after the set at 1 (not 2).  Equal rules repeat as "h v V".
  std::string p = page();
  EXPECT_EQ(p.rfind(" 10 0 1 1 v 0 0 V 1 0 V eop", 0), 0u) << p;
}

}  // namespace
