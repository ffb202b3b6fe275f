// The drawing specials' output: tpic commands (pen, paths, fills, dashes,
// splines, arcs, shading) and em: lines, each fed its special text through
// the output pass's dispatch and compared with the tokens it writes.
#include "specials/em.h"
#include "specials/tpic.h"

#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "dvi/dvi.h"
#include "output/output.h"
#include "specials/specials.h"
#include "testutil.h"

namespace {

class drawtest : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
    captureoutput();
    drv.mag = 1000;
    at(0, 0);
    seen_ = 0;
  }
  // The DVI position, with the PostScript point already there (so that
  // the em: commands' position sync writes nothing).
  void at(int32_t h, int32_t v) {
    pg.hpixel = out.pshpos = h;
    pg.vpixel = out.psvpos = v;
  }
  // One special in the output pass.
  void special(const std::string& text) {
    std::string buf = text;
    findspecial(buf.data(), 2)->second(buf.data());
  }
  void specials(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) special(t);
  }
  // What was written since the last call, blanks and line ends as single spaces.
  std::string tokens() {
    std::string all = output(), s;
    for (size_t i = seen_; i < all.size(); ++i) {
      char c = all[i];
      bool blank = c == ' ' || c == '\n';
      if (blank && (s.empty() || s.back() == ' ')) continue;
      s += blank ? ' ' : c;
    }
    seen_ = all.size();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

 private:
  size_t seen_ = 0;
};

TEST_F(drawtest, MilliInchesToPixelsTruncateAndFollowTheMagnification) {
  struct {
    int32_t mils, mag, res, pixels;
  } cases[] = {
      {1000, 1000, 300, 300},   {1, 1000, 300, 0},
      {-1000, 1000, 300, -300}, {-1, 1000, 300, 0},
      {1000, 1000, 600, 600},   {1000, 2000, 300, 600},
      {6, 1000, 300, 1},        {2000000000, 1000, 10000, INT32_MAX},
  };
  for (auto& c : cases) {
    drv.mag = c.mag;
    EXPECT_EQ(milstopixels(c.mils, c.res), c.pixels) << c.mils << " at " << c.res;
  }
}

TEST_F(drawtest, PenAndPolylines) {
  at(100, 200);
  special("pn 8");
  EXPECT_EQ(tokens(), "2 setlinewidth");
  EXPECT_EQ(tpic.penwidth, 2);
  // A square of five points, the last equal to the first, closes on its
  // fourth point; as four points it is an open polyline.
  specials({"pa 0 0", "pa 1000 0", "pa 1000 1000", "pa 0 1000", "pa 0 0", "fp"});
  EXPECT_EQ(tokens(), "np 100 200 a 400 200 li 400 500 li 100 500 li closepath st");
  specials({"pa 0 0", "pa 1000 0", "pa 1000 1000", "pa 0 1000", "fp"});
  EXPECT_EQ(tokens(), "np 100 200 a 400 200 li 400 500 li 100 500 li st");
  // The position counts when the path is drawn, not when its points come.
  special("pa 0 0");
  at(0, 0);
  specials({"pa 10 -10", "fp"});
  EXPECT_EQ(tokens(), "np 0 0 a 3 -3 li st");
  EXPECT_EQ(tpic.pathlen, 0);
  EXPECT_EQ(errtext(), "");
}

TEST_F(drawtest, FillsComeFirstAndEndInBlack) {
  at(100, 200);
  specials({"sh 0.5", "pa 0 0", "pa 1000 0", "pa 1000 1000", "fp"});
  // An open path is filled all the same, closed, with a warning.
  EXPECT_EQ(tokens(),
            "0.500 setgray np 100 200 a 400 200 li 400 500 li closepath fil 0 setgray "
            "np 100 200 a 400 200 li 400 500 li st");
  EXPECT_EQ(errtext(),
            "zarvo: Attempt to fill a non-closed path\n"
            "\tfirst point: x=0, y=0; last point: x=1000, y=1000\n");
  EXPECT_EQ(tpic.shadepending, 0);
  // ip fills without the outline.
  specials({"bk", "pa 0 0", "pa 1000 0", "pa 0 1000", "pa 0 0", "ip"});
  EXPECT_EQ(tokens(), "0 setgray np 100 200 a 400 200 li 100 500 li closepath fil 0 setgray");
  // Without a fill pending ip only empties the path.
  specials({"pa 0 0", "pa 1 1", "ip"});
  EXPECT_EQ(tokens(), "");
  EXPECT_EQ(tpic.pathlen, 0);
}

TEST_F(drawtest, PathsOfTooFewOrTooManyPoints) {
  specials({"pa 0 0", "fp", "wh", "pa 0 0", "dt 0.05"});
  EXPECT_EQ(errtext(),
            "zarvo: Path less than 2 points - ignored\n"
            "zarvo: Path less than 2 points - ignored\n"
            "zarvo: Path less than 2 points - ignored\n");
  EXPECT_EQ(tokens(), "1 setgray [] 0 setdash");
  EXPECT_EQ(tpic.pathlen, 0);
}

TEST_F(drawtest, PointWithoutTwoNumbersIsFatal) {
  EXPECT_EQ(exitstatus([&] { special("pa 1 x"); }), 1);
  EXPECT_EQ(errtext(), "zarvo: ! Malformed path expression\n");
}

TEST_F(drawtest, TooManyPointsIsFatal) {
  for (int i = 0; i < 599; ++i) special("pa 1 1");
  EXPECT_EQ(exitstatus([&] { special("pa 1 1"); }), 1);
  EXPECT_EQ(errtext(), "zarvo: ! Too many points\n");
}

TEST_F(drawtest, DashedAndDottedSegmentsFitTheirLength) {
  at(100, 200);
  // 100 pixels with a dash of 10: ten dashes would be even, so eleven,
  // 100 / 11 apart.
  specials({"pa 0 0", "pa 334 0", "da 0.034"});
  EXPECT_EQ(tokens(), "np [ 9.09 ] 0 setdash 100 200 a 200 200 li st [] 0 setdash [] 0 setdash");
  // A dotted segment loses the pen width: 98 pixels, ten dots of 2.
  specials({"pa 0 0", "pa 334 0", "dt 0.034"});
  EXPECT_EQ(tokens(), "np [ 2 7.80 ] 0 setdash 100 200 a 200 200 li st [] 0 setdash [] 0 setdash");
  // Each segment gets its own pattern.
  specials({"pa 0 0", "pa 334 0", "pa 334 100", "da 0.034"});
  EXPECT_EQ(tokens(),
            "np [ 9.09 ] 0 setdash 100 200 a 200 200 li st [ 10.00 ] 0 setdash 200 200 a 200 230 "
            "li st [] 0 setdash [] 0 setdash");
  // A pending fill is made first, without the outline.
  specials({"sh 1", "pa 0 0", "pa 334 0", "pa 0 334", "pa 0 0", "da 0.034"});
  std::string fill =
      "0.000 setgray np 100 200 a 200 200 li 100 300 li closepath fil 0 setgray np [";
  EXPECT_EQ(tokens().substr(0, fill.size()), fill);
  EXPECT_EQ(errtext(), "");
  specials({"da x", "da 0", "dt -1"});
  EXPECT_EQ(errtext(),
            "zarvo: Illegal format for dotted/dashed line\n"
            "zarvo: Length of dash/dot cannot be negative\n"
            "zarvo: Length of dash/dot cannot be negative\n");
  EXPECT_EQ(tokens(), "");
}

TEST_F(drawtest, SplinesAreCurvesThroughTheSegmentMiddles) {
  specials({"pa 0 0", "pa 1000 0", "pa 1000 1000", "sp"});
  EXPECT_EQ(tokens(), "np 0 0 a 150 0 rl 100 0 150 50 150 150 rc 300 300 li st");
  specials({"pa 0 0", "pa 1000 0", "pa 1000 1000", "sp 0.05"});
  EXPECT_EQ(tokens(),
            "[ 15 ] 0 setdash np 0 0 a 150 0 rl 100 0 150 50 150 150 rc 300 300 li st [] 0 "
            "setdash");
  specials({"pa 0 0", "pa 1000 0", "sp -0.05"});
  EXPECT_EQ(tokens(), "[ 2 13 ] 0 setdash np 0 0 a 150 0 rl 300 0 li st [] 0 setdash");
  // A dash below a pixel would make a pattern of zeros, which PostScript
  // refuses: it counts as one pixel.
  specials({"pa 0 0", "pa 1000 0", "sp 0.001"});
  EXPECT_EQ(tokens(), "[ 1 ] 0 setdash np 0 0 a 150 0 rl 300 0 li st [] 0 setdash");
  // Too few points: a warning, and the path stays for the next command.
  specials({"pa 0 0", "sp", "pa 1000 0", "fp"});
  EXPECT_EQ(tokens(), "np 0 0 a 300 0 li st");
  special("sp x");
  EXPECT_EQ(errtext(),
            "zarvo: Spline less than two points - ignored\n"
            "zarvo: Illegal format for dotted/dashed spline\n");
}

TEST_F(drawtest, ArcsEllipsesAndTheDot) {
  at(10, 20);
  special("ar 1000 500 1000 1000 0 6.28318530716");
  EXPECT_EQ(tokens(), "np 310 170 300 0.00 360.00 arc st");
  special("ar 0 0 1000 500 -1.57079632679 0");
  EXPECT_EQ(tokens(), "np 10 20 300 150 -90.00 0.00 ellipse st");
  // Equal angles: a one-pixel stroke at the ellipse's point at that angle.
  special("ar 0 0 1000 500 0 0");
  EXPECT_EQ(tokens(), "np 310 20 a 311 21 li st");
  // A filled circle: the fill only, in the shade, then black again.
  specials({"sh 0.25", "ia 0 0 1000 1000 0 6.28318530716"});
  EXPECT_EQ(tokens(), "0.750 setgray np 10 20 300 0.00 360.00 arc fil 0 setgray");
  // With unequal resolutions the fill of a circle is an ellipse; the
  // outline of a circle is still written as an arc.
  drv.vres = 600;
  specials({"sh", "ar 0 0 1000 1000 0 3.14159265358"});
  EXPECT_EQ(tokens(),
            "0.750 setgray np 10 20 300 300 0.00 180.00 ellipse fil 0 setgray "
            "np 10 20 300 0.00 180.00 arc st");
  special("ar 1 2 3");
  EXPECT_EQ(errtext(), "zarvo: Illegal arc specification\n");
  EXPECT_EQ(tokens(), "");
}

TEST_F(drawtest, ShadesAndTextures) {
  struct {
    std::vector<std::string> texts;
    const char* written;
    const char* warning;
  } cases[] = {
      {{"sh"}, "0.500 setgray", ""},
      {{"sh 0.25"}, "0.750 setgray", ""},
      {{"sh 2"}, "0.500 setgray", "zarvo: Invalid shade level\n"},
      {{"sh -0.1"}, "0.500 setgray", "zarvo: Invalid shade level\n"},
      {{"sh x"}, "0.500 setgray", "zarvo: Illegal format for shade level\n"},
      {{"wh"}, "1 setgray", ""},
      {{"bk"}, "0 setgray", ""},
      // A texture only sets the gray of the next bare "sh".
      {{"tx F0"}, "", ""},
      {{"tx F0", "sh"}, "0.500 setgray", ""},
      {{"tx FF", "sh"}, "0.000 setgray", ""},
      {{"tx 0f 00", "sh"}, "0.750 setgray", ""},
      {{"tx F0z", "sh"}, "0.500 setgray", "zarvo: Invalid character in .tx pattern\n"},
      // No digit at all: the gray stays.
      {{"sh 0.25", "tx zz", "sh"},
       "0.750 setgray 0.750 setgray",
       "zarvo: Invalid character in .tx pattern\nzarvo: Invalid character in .tx pattern\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.texts.back());
    restart();
    specials(c.texts);
    EXPECT_EQ(tokens(), c.written);
    EXPECT_EQ(errtext(), c.warning);
    EXPECT_EQ(tpic.shadepending, 1);
  }
}

TEST_F(drawtest, PenWithoutANumberIsReported) {
  special("pn x");
  EXPECT_EQ(errtext(), "zarvo: Illegal .ps command format\n");
  EXPECT_EQ(tokens(), "");
  EXPECT_EQ(tpic.penwidth, 2);
}

TEST_F(drawtest, PathTraceUnderDebugBitOne) {
  drv.debugmask = 1;
  at(100, 200);
  specials({"sh", "pa 0 0", "pa 1000 0", "pa 0 0", "fp"});
  EXPECT_EQ(errtext(),
            "flushpath(1): hh=100, vv=200, x=0, y=0, xPS=100, yPS=200\n"
            "flushpath(2): hh=100, vv=200, x=1000, y=0, xPS=400, yPS=200\n");
}

// ---------------------------------------------------------------------------
// em: lines

TEST_F(drawtest, EmLineWidthsInEveryUnit) {
  struct {
    const char* width;
    const char* written;
  } cases[] = {
      {"1pt", "4.2"},   {"0.1pc", "5.0"}, {"0.01in", "3.0"}, {"1.5bp", "6.2"},   {"0.05cm", "5.9"},
      {"0.3mm", "3.5"}, {"1dd", "4.4"},   {"0.1cc", "5.3"},  {"65536sp", "4.2"}, {" 2 pt", "8.3"},
  };
  for (auto& c : cases) {
    special(std::string("em:linewidth ") + c.width);
    EXPECT_EQ(tokens(), std::string(c.written) + " setlinewidth") << c.width;
  }
  EXPECT_EQ(errtext(), "");
  for (const char* bad : {"em:linewidth 2", "em:linewidth 2em", "em:linewidth", "em:linewidth pt"})
    special(bad);
  EXPECT_EQ(tokens(), "");
  std::string w = "zarvo: Unknown em: special width\n";
  EXPECT_EQ(errtext(), w + w + w + w);
}

TEST_F(drawtest, EmMovetoAndLineto) {
  // Before any moveto the line starts at (0, 0).
  at(30, 40);
  special("em:lineto");
  EXPECT_EQ(tokens(), "np 0 0 a 30 40 li st");
  special("em: moveto");
  at(50, 60);
  specials({"em:lineto", "em:lineto"});
  EXPECT_EQ(tokens(), "np 30 40 a 50 60 li st np 50 60 a 50 60 li st");
  // The em: current point outlasts the page.
  startpagespecials(1, 0);
  at(0, 0);
  special("em:lineto");
  EXPECT_EQ(tokens(), "np 50 60 a 0 0 li st");
}

TEST_F(drawtest, EmCommandsStartAtTheDviPosition) {
  pg.hpixel = 30;
  pg.vpixel = 40;
  special("em:moveto");
  EXPECT_EQ(tokens(), "30 40 a");
}

TEST_F(drawtest, EmLinesBetweenNumberedPoints) {
  at(10, 20);
  special("em:point 1");
  at(30, 40);
  special("em:point 2");
  special("em:point 1614");  // falls into point 1's slot, stored further on
  at(50, 60);
  special("em:point 2");  // defined twice: the later position counts
  special("em:point -7");
  EXPECT_EQ(tokens(), "");
  specials({"em:line 1,2", "em:line 1614h , 1v", "em:line 1p,-7"});
  EXPECT_EQ(tokens(), "np 10 20 a 50 60 li st np 30 40 a 10 20 li st np 10 20 a 50 60 li st");
  // A width of its own for one line, the old one restored after it.
  special("em:line 2,1,0.4pt");
  EXPECT_EQ(tokens(), "np currentlinewidth 1.7 setlinewidth 50 60 a 10 20 li st setlinewidth");
  special("em:line 2 1 2mm");
  EXPECT_EQ(tokens(), "np currentlinewidth 23.6 setlinewidth 50 60 a 10 20 li st setlinewidth");
  EXPECT_EQ(errtext(), "");
  // Point 0 marks an empty slot: it can be given but is never found.
  special("em:point 0");
  EXPECT_EQ(exitstatus([&] { special("em:line 1,0"); }), 1);
  EXPECT_EQ(errtext(), "zarvo: !em: point 0 not defined\n");
}

TEST_F(drawtest, EmPointsLastOnePage) {
  special("em:point 1");
  special("em:point 2");
  startpagespecials(0, 0);  // scanning a page does not clear them
  special("em:line 1,2");
  EXPECT_NE(tokens(), "");
  startpagespecials(1, 0);
  EXPECT_EQ(exitstatus([&] { special("em:line 1,2"); }), 1);
  EXPECT_EQ(errtext(), "zarvo: !em: point 1 not defined\n");
}

TEST_F(drawtest, EmLineWithoutAnyPointIsFatal) {
  EXPECT_EQ(exitstatus([&] { special("em:line 3,4"); }), 1);
  EXPECT_EQ(errtext(), "zarvo: !em: point 3 not defined\n");
}

TEST_F(drawtest, EmPointTableHolds1613Points) {
  for (int n = 1; n <= empointslots; ++n) special("em:point " + std::to_string(n));
  special("em:line 1613,1");
  EXPECT_NE(tokens(), "");
  EXPECT_EQ(exitstatus([&] { special("em:point 1614"); }), 1);
  EXPECT_EQ(errtext(), "zarvo: !Too many em: special points\n");
}

TEST_F(drawtest, EmMessagesAndUnknownCommands) {
  special("em:message hello there");
  special("em:frobnicate 1 2");
  EXPECT_EQ(errtext(),
            "em message:  hello there\n"
            "zarvo: Unknown em: command (em:frobnicate 1 2) in \\special will be ignored\n");
  EXPECT_EQ(tokens(), "");
}

TEST_F(drawtest, EmTraceUnderDebugBitOne) {
  drv.debugmask = 1;
  at(5, 6);
  specials({"em:moveto", "em:lineto", "em:linewidth 1pt", "em:point 3", "em:line 3,3,1pt"});
  EXPECT_EQ(errtext(),
            "em special: moveto 5,6\n"
            "em special: lineto 5,6\n"
            "em special: Linewidth set to 4.2 dots\n"
            "em special: Point 3 is 5,6\n"
            "em special: Line from point 3 to point 3\n"
            "em special: Linewidth temporarily set to 4.2 dots\n");
}

}  // namespace
