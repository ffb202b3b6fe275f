/*
 * Checks that dimension text converts to exact scaled points, that the cursor stops right after
 * what was read, and that bad input either warns and goes on with a default or ends the run.
 * Messages accumulate in errtext(), so the loops note its length before a call and compare only
 * what was added.
 */
#include "base/dimen.h"

#include "base/base.h"
#include "testutil.h"

namespace {

class dimen : public zarvotest {};

struct dimencase {
  const char* text;
  int32_t value;
  const char* rest;       // what the cursor is left at
  const char* warning;    // expected warning text, or ""
};

TEST_F(dimen, singledimensionsexacttothescaledpoint) {
  // An inch counts as 4736286 scaled points, so 12in gives 56835432. The value .5in has no whole
  // part: 10 stands in for it, the fraction is still read, and the result is that of 10.5in.
  const dimencase cases[] = {
      {"8.5in", 40258431, "", ""},
      {"11in", 52099146, "", ""},
      {"0.5in", 2368143, "", ""},
      {"1.23456pt", 80907, "", ""},      // the fifth decimal adds half of the fourth place
      {"1.23454pt", 80904, "", ""},
      {"1.234569999pt", 80907, "", ""},  // digits past the fifth are skipped
      {"-32.1cm", -59856228, "", ""},
      {"10 pt,", 655360, ",", ""},       // spaces before the unit
      {"1sp", 1, "", ""},
      {"3bp", 197346, "", ""},
      {"1dd", 70124, "", ""},
      {"1cc", 841489, "", ""},
      {"2pc", 1572864, "", ""},
      {"7mm", 1305276, "", ""},
      {"12", 56835432, "", "expected units!  assuming inches."},
      {"12xx", 56835432, "xx", "expected units!  assuming inches."},
      {".5in", 49731003, "", "expected number!  returning 10"},
      {"226in", 1070400636, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const char* p = c.text;
    long before = static_cast<long>(errtext().size());
    EXPECT_EQ(readdimen(p), c.value);
    EXPECT_STREQ(p, c.rest);
    std::string msgs = errtext().substr(before);
    if (*c.warning)
      EXPECT_NE(msgs.find(std::string("zarvo: ") + c.warning + "\n"), std::string::npos) << msgs;
    else
      EXPECT_EQ(msgs, "");
  }
}

TEST_F(dimen, pairswithcommasandspaces) {
  // Commas and spaces between the two dimensions may repeat, and text after the second is ignored.
  const char* texts[] = {"3.2in,-32.1cm", "  3.2in, -32.1cm", "3.2in -32.1cm", "3.2in , ,-32.1cmjunk"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    int32_t a = 0, b = 0;
    readdimenpair(t, &a, &b);
    EXPECT_EQ(a, 15156115);
    EXPECT_EQ(b, -59856228);
  }
}

TEST_F(dimen, readintegerstopsatnondigitsandwarnswithoutdigits) {
  const char* p = "1234x";
  EXPECT_EQ(readinteger(p), 1234);
  EXPECT_STREQ(p, "x");
  const char* q = "x";
  EXPECT_EQ(readinteger(q), 10);
  EXPECT_STREQ(q, "x");
  // Comparing the whole text also proves that reading 1234x gave no warning.
  EXPECT_EQ(errtext(), "zarvo: expected number!  returning 10\n");
}

TEST_F(dimen, overflowisfatal) {
  // 1000in would be 4736286000, which wraps to 441318704, below the limit, so a check of the
  // wrapped result alone would miss it.
  const char* texts[] = {"1000000010sp",  // a digit after a whole part above 100000000
                         "227in",         // above 1073741824 scaled points
                         "1000in",        // wraps in 32 bits
                         "16384.1pt"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    const char* p = t;
    long before = static_cast<long>(errtext().size());
    EXPECT_EQ(exitstatus([&] { readdimen(p); }), 1);
    EXPECT_EQ(errtext().substr(before), "zarvo: ! arithmetic overflow in parameter\n");
  }
  const char* ok = "100000000sp";
  EXPECT_EQ(readdimen(ok), 100000000);
}

}  // namespace
