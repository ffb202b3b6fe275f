// Driver services: the progress column, the fatal path and the rounding
// helpers every subsystem shares.
#include <cmath>
#include <string>

#include "base/arith.h"
#include "base/base.h"
#include "output/output.h"
#include "testutil.h"

namespace {

class servicestest : public zarvotest {};

TEST_F(servicestest, ProgressBreaksBeforeColumn75AndCountsWhatItIsTold) {
  struct {
    // Column before the call; room is what progressroom() tests, columns is what progress() adds,
    // whatever the text's length.
    int16_t column;
    int32_t room;
    int32_t columns;
    const char* text;
    const char* written;
    int16_t after;
  } cases[] = {
      {70, 5, 5, "<a.ps>", "<a.ps>", 75},     // exactly reaches 75: no break
      {70, 6, 8, "<ab.pro>", "\n<ab.pro>", 8},
      {76, 0, 2, ". ", "\n. ", 2},           // the section mark's room is 0
      {75, 0, 2, ". ", ". ", 77},
      {10, 3, 4, "[12", "[12", 14},           // a page number counts its bracket
  };
  for (auto& c : cases) {
    restart();
    drv.errcolumn = c.column;
    // A break comes when column plus room exceeds 75: 70 + 6 breaks and counting restarts from 0,
    // 70 + 5 does not.
    progressroom(c.room);
    progress(c.columns, "%s", c.text);
    EXPECT_EQ(errtext(), c.written) << c.text;
    EXPECT_EQ(drv.errcolumn, c.after) << c.text;
  }
  restart();
  // Silent runs print nothing and leave the column alone, even at 80 + 10, which would otherwise
  // break.
  drv.silent = true;
  drv.errcolumn = 80;
  progressroom(10);
  progress(3, "[1]");
  EXPECT_EQ(errtext(), "");
  EXPECT_EQ(drv.errcolumn, 80);
}

TEST_F(servicestest, FatalEndsTheRunAndFinishesTheOpenDocument) {
  captureoutput();
  outstring("page");
  EXPECT_EQ(exitstatus([] { fatal("! Bad %s file %d", "PK", 7); }), 1);
  EXPECT_EQ(errtext(), "zarvo: ! Bad PK file 7\n");
  EXPECT_EQ(drv.outfile, nullptr);
  // The unfinished "page" line gets its newline before the trailer, so the closing code starts on
  // a line of its own.
  EXPECT_EQ(output(), "page\nuserdict /end-hook known{end-hook}if\n%%EOF\n");
}

TEST(arith, NearestIsFloorOfHalfUpAndSaturates) {
  // Halves round upward for both signs: -2.5 gives -2, not -3. The last two values still round to
  // within int32_t, keeping the cast below defined.
  const double values[] = {0.0,  0.49,  0.5,  1.5,     2.4999,   -0.5,         -0.51,
                           -1.5, -2.5,  -3.7, 1e9 + .5, -1e9 - .5, 2147483646.4, -2147483647.9};
  for (double x : values)
    EXPECT_EQ(nearest(x), static_cast<int32_t>(std::floor(x + 0.5))) << x;
  EXPECT_EQ(nearest(3e9), INT32_MAX);
  EXPECT_EQ(nearest(-3e9), INT32_MIN);
  EXPECT_EQ(nearest(NAN), 0);
  // toint32 drops the fraction towards zero, where nearest would give -3.
  EXPECT_EQ(toint32(-2.9), -2);
  EXPECT_EQ(toint32(INFINITY), INT32_MAX);
}

}  // namespace
