// Type 1 subsetting on font programs in memory: what a kept glyph reaches,
// the subset read back as a font, and damaged programs refused.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fonts/type1.h"
#include "type1writer.h"

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

bool parse(t1program& p, const std::string& file, const char** why) {
  std::vector<uint8_t> b = bytes(file);
  return t1parse(&p, b.data(), static_cast<int32_t>(b.size()), why);
}

int32_t glyph(const t1program& p, const std::string& name) {
  auto it = p.glyphbyname.find(name);
  return it == p.glyphbyname.end() ? -1 : it->second;
}

std::set<std::string> names(const t1program& p) {
  std::set<std::string> s;
  for (const t1entry& e : p.glyphs)
    s.emplace(reinterpret_cast<const char*>(p.plain.data() + e.name), e.namelen);
  return s;
}

// The decrypted charstring of an entry, lenIV bytes dropped.
std::vector<uint8_t> decrypted(const t1program& p, const t1entry& e) {
  std::vector<uint8_t> c(p.plain.begin() + e.data, p.plain.begin() + e.data + e.len);
  if (p.lenIV < 0) return c;
  t1decrypt(c, charstringkey);
  return {c.begin() + p.lenIV, c.end()};
}

// The subset as a .pfb file of its own, which the parser reads back.
std::string subsetfile(const t1program& p) {
  std::vector<uint8_t> plain;
  t1subsetplain(&p, plain);
  t1encrypt(plain, eexeckey);
  return pfbsegment(1, std::string(p.clear.begin(), p.clear.end())) +
         pfbsegment(2, std::string(plain.begin(), plain.end())) +
         pfbsegment(1, std::string(p.trailer.begin(), p.trailer.end())) + pfbsegment(3, "");
}

// Both file forms: an accented character made with seac and a glyph whose
// subroutine calls another keep exactly what they are drawn with; the
// other subroutines stay, under their numbers, as a bare return.
TEST(type1subset, KeepsTheGlyphsAndSubroutinesTheCharactersReach) {
  for (bool pfa : {false, true}) {
    SCOPED_TRACE(pfa ? "pfa" : "pfb");
    type1desc d = testfont();
    std::string file = pfa ? makepfa(d) : makepfb(d);
    t1program p{};
    const char* why = nullptr;
    ASSERT_TRUE(parse(p, file, &why)) << why;
    EXPECT_EQ(p.glyphs.size(), 6u);
    EXPECT_EQ(p.keptglyphs, 1);   // .notdef
    ASSERT_TRUE(t1keepglyph(&p, glyph(p, "Aacute"), &why)) << why;
    ASSERT_TRUE(t1keepglyph(&p, glyph(p, "B"), &why)) << why;
    EXPECT_EQ(p.encoding[193], "Aacute");

    t1program q{};
    std::string sub = subsetfile(p);
    ASSERT_TRUE(parse(q, sub, &why)) << why;
    EXPECT_EQ(names(q), (std::set<std::string>{".notdef", "A", "acute", "Aacute", "B"}));
    EXPECT_EQ(q.subrcount, 10);
    ASSERT_EQ(q.subrs.size(), 10u);
    std::set<int32_t> full;
    for (const t1entry& e : q.subrs) {
      std::vector<uint8_t> c = decrypted(q, e);
      ASSERT_FALSE(c.empty());
      EXPECT_EQ(c.back(), 11) << "subroutine " << e.index;
      if (c != std::vector<uint8_t>{11}) full.insert(e.index);
    }
    // 3 is a bare return in the font itself.
    EXPECT_EQ(full, (std::set<int32_t>{0, 1, 2, 5, 6, 7, 8}));
    for (const t1entry& e : q.glyphs) {
      std::vector<uint8_t> c = decrypted(q, e);
      ASSERT_GE(c.size(), 2u);
      bool seac = c[c.size() - 2] == 12 && c.back() == 6;
      EXPECT_TRUE(c.back() == 14 || seac);
    }
    // The clear text and the trailer are the font's own; the memory a
    // subset is charged is its length as a file of the font's kind.
    EXPECT_EQ(q.clear, p.clear);
    int64_t hexfactor = pfa ? 2 : 1;
    EXPECT_EQ(t1subsetlength(&p),
              static_cast<int64_t>(file.size()) -
                  static_cast<int64_t>(p.plain.size() - q.plain.size()) * hexfactor);
    EXPECT_LT(q.plain.size(), p.plain.size());
  }
}

// Hint replacement through OtherSubrs 3 with a number computed at run
// time, and lenIV -1: all subroutines stay, unencrypted charstrings are
// followed as they are.
TEST(type1subset, SubroutineNumbersItCannotFollowKeepEverySubroutine) {
  type1desc d = testfont();
  d.lenIV = -1;
  d.glyphs.push_back({"D", charstring({{0, false}, {600, false}, op(cshsbw), {10, false},
                                       {2, false}, op(1212), op(cscallsubr), op(csendchar)})});
  t1program p{};
  const char* why = nullptr;
  ASSERT_TRUE(parse(p, makepfb(d), &why)) << why;
  EXPECT_EQ(p.lenIV, -1);
  ASSERT_TRUE(t1keepglyph(&p, glyph(p, "B"), &why)) << why;
  EXPECT_FALSE(p.allsubrs);
  ASSERT_TRUE(t1keepglyph(&p, glyph(p, "D"), &why)) << why;
  EXPECT_TRUE(p.allsubrs);
  t1program q{};
  ASSERT_TRUE(parse(q, subsetfile(p), &why)) << why;
  for (const t1entry& e : q.subrs)
    EXPECT_EQ(decrypted(q, e), d.subrs[e.index]) << "subroutine " << e.index;
}

// An accented character whose seac follows a subroutine call, once every
// subroutine is kept; and subroutines that call each other 40 times over,
// nine deep, which are not followed call by call.
TEST(type1subset, SeacIsFoundAfterSubroutinesAndCallChainsStayBounded) {
  type1desc d = testfont();
  d.glyphs.push_back({"D", charstring({{0, false}, {600, false}, op(cshsbw), {10, false},
                                       {2, false}, op(1212), op(cscallsubr), op(csendchar)})});
  d.glyphs[3].second = charstring({{0, false}, {600, false}, op(cshsbw), {6, false},
                                   op(cscallsubr), {0, false}, {0, false}, {0, false},
                                   {65, false}, {194, false}, op(csseac)});
  // Subroutines 10 to 18: each calls the next 40 times (nine levels, 40^9
  // calls); 19 returns.
  for (int k = 10; k < 19; ++k) {
    std::vector<csitem> calls;
    for (int i = 0; i < 40; ++i) calls.insert(calls.end(), {{k + 1, false}, op(cscallsubr)});
    calls.push_back(op(csreturn));
    d.subrs.push_back(charstring(calls));
  }
  d.subrs.push_back(charstring({op(csreturn)}));
  d.glyphs.push_back({"E", charstring({{0, false}, {600, false}, op(cshsbw), {10, false},
                                       op(cscallsubr), op(csendchar)})});
  t1program p{};
  const char* why = nullptr;
  std::string file = makepfb(d);
  std::vector<uint8_t> b(file.begin(), file.end());
  ASSERT_TRUE(t1parse(&p, b.data(), static_cast<int32_t>(b.size()), &why)) << why;
  ASSERT_TRUE(t1keepglyph(&p, glyph(p, "D"), &why)) << why;
  EXPECT_TRUE(p.allsubrs);
  ASSERT_TRUE(t1keepglyph(&p, glyph(p, "Aacute"), &why)) << why;
  EXPECT_TRUE(p.glyphs[glyph(p, "A")].keep);
  EXPECT_TRUE(p.glyphs[glyph(p, "acute")].keep);
  t1program q{};
  ASSERT_TRUE(parse(q, makepfb(d), &why)) << why;
  ASSERT_TRUE(t1keepglyph(&q, glyph(q, "E"), &why)) << why;
  EXPECT_TRUE(q.allsubrs);
}

struct damage {
  const char* what;
  std::function<std::string()> file;
  const char* keep;   // a glyph kept after a successful parse, or null
};

std::string cutpfb(size_t keep) { return makepfb(testfont()).substr(0, keep); }

// Each damaged program is refused with a reason, by the parse or when the
// glyph is kept, and never read outside its bytes (the sanitizer build).
TEST(type1subset, DamagedProgramsAreRefused) {
  std::vector<damage> cases = {
      {"truncated binary segment", [] { return cutpfb(600); }, nullptr},
      {"segment length past the file",
       [] {
         std::string f = makepfb(testfont());
         size_t second = f.find('\x80', 6);
         f[second + 5] = '\x7f';
         return f;
       },
       nullptr},
      {"unknown segment type",
       [] {
         std::string f = makepfb(testfont());
         f[1] = 7;
         return f;
       },
       nullptr},
      {"CharStrings count larger than the entries",
       [] {
         type1desc d = testfont();
         d.charstringscount = 9;
         return makepfb(d);
       },
       nullptr},
      {"charstring running past its length",
       [] {
         type1desc d = testfont();
         d.glyphs[2].second = {139, 139 + 100, 13, 255, 1};
         return makepfb(d);
       },
       "acute"},
      {"charstring without endchar",
       [] {
         type1desc d = testfont();
         d.glyphs[5].second = charstring({{0, false}, {600, false}, op(cshsbw)});
         return makepfb(d);
       },
       "C"},
      {"subroutine calling itself",
       [] {
         type1desc d = testfont();
         d.subrs[9] = charstring({{9, false}, op(cscallsubr), op(csreturn)});
         return makepfb(d);
       },
       "C"},
      {"binary garbage after eexec",
       [] {
         std::string garbage;
         for (int i = 0; i < 3000; ++i) garbage += static_cast<char>((i * 7919 + 13) % 251);
         return pfbsegment(1, type1clear(testfont())) + pfbsegment(2, garbage) +
                pfbsegment(1, type1trailer()) + pfbsegment(3, "");
       },
       nullptr},
      {"pfa cut in its private part", [] { return makepfa(testfont()).substr(0, 900); }, nullptr},
      {"subroutine number past the Subrs count",
       [] {
         std::vector<uint8_t> plain = type1private(testfont());
         std::string s(plain.begin(), plain.end());
         size_t at = s.find("dup 9 ");
         s.replace(at, 6, "dup 19 ");
         std::vector<uint8_t> c = type1encrypt({s.begin(), s.end()}, 55665);
         return pfbsegment(1, type1clear(testfont())) + pfbsegment(2, {c.begin(), c.end()}) +
                pfbsegment(3, "");
       },
       nullptr},
  };
  for (const damage& c : cases) {
    SCOPED_TRACE(c.what);
    t1program p{};
    const char* why = nullptr;
    bool ok = parse(p, c.file(), &why);
    if (c.keep) {
      ASSERT_TRUE(ok) << why;
      ok = t1keepglyph(&p, glyph(p, c.keep), &why);
    }
    EXPECT_FALSE(ok);
    ASSERT_NE(why, nullptr);
    EXPECT_GT(std::string(why).size(), 5u);
  }
}

}  // namespace
