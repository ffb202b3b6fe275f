// Special dispatch: reading and trimming the text, which family's entry
// answers to a text in each pass, the "special.pro" need, the warning
// budget and the prologues the specials ask for.
#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "dvi/dvi.h"
#include "output/output.h"
#include "specials/specials.h"
#include "testutil.h"

namespace {

class dispatchtest : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
  }
  // Makes the texts the DVI stream, each one a special's bytes.
  void specials(const std::vector<std::string>& texts) {
    std::string bytes;
    for (const std::string& t : texts) bytes += t;
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    opendvi(f);
  }
};

// The family and entry text that answer to text in a pass ("=" marks an
// entry for a whole text).
std::string who(const char* text, int pass) {
  const specialentry* e = findspecial(text, pass);
  for (const specialfamily* f :
       {&literalspecials, &colorspecials, &tpicspecials, &emspecials, &keywordspecials})
    for (const specialentry* x = f->entries; x->text; ++x)
      if (x == e) return std::string(f->name) + " " + (e->whole ? "=" : "") + e->text;
  return "none";
}

TEST(specialtable, EveryEntryAnswersToItsOwnText) {
  // No entry hides another: each entry's own text (and, for a prefix, the
  // text with more after it) reaches that entry in each pass it belongs to.
  for (const specialfamily* f :
       {&literalspecials, &colorspecials, &tpicspecials, &emspecials}) {
    for (const specialentry* e = f->entries; e->text; ++e) {
      std::string text = e->text;
      if (!e->whole) text += "x";
      for (int pass : {1, 2}) {
        if (pass == 1 ? !e->first : !e->second) continue;
        EXPECT_EQ(findspecial(text.c_str(), pass), e) << f->name << " '" << text << "' pass " << pass;
      }
    }
  }
}

TEST(specialtable, EachPassDispatchesInItsOwnWay) {
  struct {
    const char* text;
    const char* first;
    const char* second;
  } cases[] = {
      // First-pass specials match (and do nothing) in the output pass.
      {"landscape", "literal landscape", "literal landscape"},
      {"papersize=a4", "literal papersize", "literal papersize"},
      {"header=x.pro", "literal header", "literal header"},
      {"!/x 1 def", "literal !", "literal !"},
      {"background Red", "color background", "color background"},
      {"color push Red", "color color", "color color"},
      // xtex: means nothing in either pass (in the output pass the keyword
      // special would call special.pro, which the first pass did not ask for).
      {"xtex:sec 3", "literal xtex:", "literal xtex:"},
      // Output-pass specials go on to the keyword scan in the first pass,
      // except the quoted literal, which the first pass passes over.
      {"ps: 1 2 moveto", "keyword ", "literal ps:"},
      {"\" 0 0 moveto", "literal \"", "literal \""},
      {"em:line 1,2", "keyword ", "em em:"},
      {"pn 8", "keyword ", "tpic pn "},
      {"fp", "keyword ", "tpic =fp"},
      {"fp 1", "keyword ", "keyword "},   // fp is a whole text
      {"sp", "keyword ", "tpic =sp"},
      {"sp 0.5", "keyword ", "tpic sp "},
      {"sh", "keyword ", "tpic =sh"},
      {"tx 0f0f", "keyword ", "tpic tx "},
      {"psfile=fig.ps hscale=50", "keyword ", "keyword "},
      {"Landscape", "keyword ", "keyword "},   // prefixes compare with case
  };
  for (auto& c : cases) {
    EXPECT_EQ(who(c.text, 1), c.first) << c.text;
    EXPECT_EQ(who(c.text, 2), c.second) << c.text;
  }
}

TEST_F(dispatchtest, TextIsTrimmedOfBlanksAndOnlyBlanksDoNothing) {
  drv.debugmask = 1;
  std::string texts[] = {" \t ps: 1 2 moveto \n\x80\xff", "   \x01\xa0 ", "em:point 1"};
  specials({texts[0], texts[1], texts[2]});
  predospecial(static_cast<int32_t>(texts[0].size()), 1);
  dospecial(static_cast<int32_t>(texts[1].size()));
  dospecial(static_cast<int32_t>(texts[2].size()));
  EXPECT_EQ(errtext(),
            "Preprocessing special: ps: 1 2 moveto\nProcessing special: em:point 1\n"
            "em special: Point 1 is 0,0\n");
  // The text is scratch space: the pool does not grow.
  EXPECT_EQ(drv.poolnext, drv.strpool + 1);
}

TEST_F(dispatchtest, PrescanOnlyConsumesTheText) {
  drv.debugmask = 1;
  pg.prescanning = true;
  specials({"header=a.pro", "x"});
  predospecial(12, 1);
  EXPECT_EQ(dviu1(), static_cast<uint32_t>('x'));
  EXPECT_FALSE(spc.needspecial);
  EXPECT_EQ(errtext(), "");
}

TEST_F(dispatchtest, SpecialsOtherThanPaperRequestsNeedTheSpecialPrologue) {
  struct {
    const char* text;
    bool needs;
  } cases[] = {{"landscape", false}, {"papersize=a4", false}, {"xtex:x", false},
               {"header=tex.pro", true}, {"em:line 1,2", true},  {"anything", true}};
  for (auto& c : cases) {
    restart();
    specials({c.text});
    predospecial(static_cast<int32_t>(std::string(c.text).size()), 0);
    EXPECT_EQ(spc.needspecial, c.needs) << c.text;
  }
}

TEST_F(dispatchtest, TextLongerThanThePoolsFreePartIsReadWholeUpToTheBound) {
  // Longer than the free part: the pool makes room for it, in both passes.
  int32_t room = static_cast<int32_t>(drv.poollimit - drv.poolnext);
  std::string code = "ps::" + std::string(room + 100, '1') + " pop";
  specials({code, code});
  captureoutput();
  drv.debugmask = 1;
  predospecial(static_cast<int32_t>(code.size()), 1);
  EXPECT_EQ(errtext(), "Preprocessing special: " + code + "\n");
  dospecial(static_cast<int32_t>(code.size()));
  EXPECT_EQ(errtext(), "Preprocessing special: " + code + "\nProcessing special: " + code + "\n");
  outflush();
  EXPECT_NE(output().find(std::string(room + 100, '1') + "\npop"), std::string::npos);
  drv.debugmask = 0;
  // Past the bound: refused before a byte is read.
  size_t before = errtext().size();
  EXPECT_EQ(exitstatus([&] { predospecial(maxpoolstring, 1); }), 1);
  EXPECT_EQ(exitstatus([&] { dospecial(maxpoolstring); }), 1);
  EXPECT_EQ(errtext().substr(before),
            "zarvo: ! out of string space in predospecial\n"
            "zarvo: ! out of string space in dospecial\n");
}

TEST_F(dispatchtest, WarningsStopAfterTheBudget) {
  for (int i = 0; i < specialbudget + 3; ++i) warnspecial(("w" + std::to_string(i)).c_str());
  std::string want;
  for (int i = 0; i < specialbudget; ++i) want += "zarvo: w" + std::to_string(i) + "\n";
  want += "zarvo: more errors in special, being ignored . . .\n";
  EXPECT_EQ(errtext(), want);
}

TEST_F(dispatchtest, ProloguesComeBeforeAndAfterTheResidentFonts) {
  const char* names[maxspecialheaders];
  EXPECT_EQ(specialheaders(true, names), 0);
  EXPECT_EQ(specialheaders(false, names), 0);
  spc.needfinclude = spc.needcolor = true;
  ASSERT_EQ(specialheaders(true, names), 1);
  EXPECT_STREQ(names[0], "finclude.pro");
  ASSERT_EQ(specialheaders(false, names), 1);
  EXPECT_STREQ(names[0], "color.pro");
  spc.needspecial = true;
  ASSERT_EQ(specialheaders(false, names), 2);
  EXPECT_STREQ(names[0], "special.pro");
  EXPECT_STREQ(names[1], "color.pro");
}

TEST_F(dispatchtest, DrawingSpecialsBringTheSpecialPrologue) {
  // The drawing procedures of tpic and em: specials live in special.pro.
  for (const char* text : {"pn 8", "fp", "sh", "em:point 1", "em:graph x.pcx"}) {
    restart();
    specials({text});
    predospecial(static_cast<int32_t>(std::string(text).size()), 1);
    const char* names[maxspecialheaders];
    int n = specialheaders(false, names);
    ASSERT_GE(n, 1) << text;
    EXPECT_STREQ(names[0], "special.pro") << text;
  }
}

}  // namespace
