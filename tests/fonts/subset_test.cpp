// Type 1 font programs sent as subsets, through the whole program: which
// characters a document's subset holds (pages selected, virtual fonts, two
// encodings of one program), the memory it is charged, -j0 and the
// configuration's j, damaged programs sent whole, and the pages drawn.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "fonts/type1.h"
#include "gsrender.h"
#include "testutil.h"
#include "tfmwriter.h"
#include "type1writer.h"
#include "vfwriter.h"

namespace {

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) n++;
  return n;
}

// What the output holds of a header file, between its frame comments.
std::string procset(const std::string& ps, const std::string& name) {
  std::string begin = "%%BeginProcSet: " + name + "\n";
  size_t at = ps.find(begin);
  if (at == std::string::npos) return "";
  at += begin.size();
  return ps.substr(at, ps.find("%%EndProcSet\n", at) - at);
}

// The glyph names of a font program as the output holds it (clear text,
// private part in hexadecimal digits: a .pfa file).
std::set<std::string> glyphnames(const std::string& program, bool* ok = nullptr) {
  t1program p{};
  const char* why = nullptr;
  std::vector<uint8_t> b(program.begin(), program.end());
  bool parsed = t1parse(&p, b.data(), static_cast<int32_t>(b.size()), &why);
  if (ok) *ok = parsed;
  std::set<std::string> s;
  if (!parsed) return {"(" + std::string(why) + ")"};
  for (const t1entry& e : p.glyphs) {
    s.emplace(reinterpret_cast<const char*>(p.plain.data() + e.name), e.namelen);
    // Every charstring of the subset still decrypts to one that ends.
    std::vector<uint8_t> c(p.plain.begin() + e.data, p.plain.begin() + e.data + e.len);
    t1decrypt(c, charstringkey);
    bool ends = c.back() == 14 || (c.size() >= 2 && c[c.size() - 2] == 12 && c.back() == 6);
    if (!ends) s.insert("(unended " + s.rbegin()->substr(0) + ")");
  }
  return s;
}

// The hexadecimal copy of a whole .pfb, as the program makes it with -j0.
class subsetrun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = maketempdir();
    tfmdesc t;
    t.bc = 65;
    t.ec = 194;
    t.widths.assign(130, 0);
    for (int c : {65, 66, 67, 193, 194}) t.widths[c - 65] = 600 << 10;
    for (const char* f : {"ta", "tb"}) writetfm(dir + "/" + std::string(f) + ".tfm", t);
    writefile(dir + "/test.pfb", makepfb(testfont()));
    // tb sees the program through an encoding of its own: code 65 is C.
    std::string enc = "/tbenc [";
    for (int i = 0; i < 256; ++i) enc += i == 65 ? " /C" : i == 66 ? " /B" : " /.notdef";
    writefile(dir + "/tb.enc", enc + " ] def\n");
    writefile(dir + "/psfonts.map",
              "ta ZarvoTest <test.pfb\n"
              "tb ZarvoTest \"tbenc ReEncodeFont\" <tb.enc <test.pfb\n");
  }
  // Pages numbered 1, 2, ...: each sets its codes in font 0 (ta) and, after
  // a 1000, in font 1.
  void writedvi(const std::vector<std::vector<int>>& pages, const std::string& second = "tb") {
    dvibuilder b;
    b.pre();
    b.fntdef(0, 0, 655360, 655360, "ta");
    b.fntdef(1, 0, 655360, 655360, second);
    int n = 0;
    for (const auto& codes : pages) {
      b.bop(++n);
      b.down(2000000);
      b.fnt(0);
      for (int c : codes) {
        if (c == 1000) {
          b.fnt(1);
          continue;
        }
        b.setchar(c);
      }
      b.eop();
    }
    ASSERT_TRUE(b.save(dir + "/doc.dvi"));
  }
  runresult run(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"-q", "-o", "out.ps"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("doc.dvi");
    runresult r = runzarvo(args, dir,
                           {"TEXFONTS=" + dir, "VFFONTS=" + dir, "TEXCONFIG=" + dir, "HOME=" + dir,
                            "PRINTER=", "ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers;" + dir});
    ps = readfile(dir + "/out.ps");
    return r;
  }
  std::string wholecopy() {
    runresult r = run({"-j0"});
    EXPECT_EQ(r.status, 0) << r.err;
    return procset(ps, "test.pfb");
  }
  std::string dir, ps;
};

// Pages selected with -p and -l give the characters of those pages only;
// seac brings in its base and accent in the standard names.
TEST_F(subsetrun, HoldsTheCharactersOfTheSelectedPages) {
  writedvi({{65}, {66}, {193}});
  runresult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(glyphnames(procset(ps, "test.pfb")),
            (std::set<std::string>{".notdef", "A", "B", "Aacute", "acute"}));
  r = run({"-p", "2", "-l", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(glyphnames(procset(ps, "test.pfb")), (std::set<std::string>{".notdef", "B"}));
  r = run({"-p", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(glyphnames(procset(ps, "test.pfb")),
            (std::set<std::string>{".notdef", "A", "Aacute", "acute"}));
  EXPECT_EQ(count(ps, "currentfile eexec"), 1u);
}

// A document of several sections in one file has one program, with what
// all of them need; with a file per section (-i) each file's program holds
// what that file's pages need.
TEST_F(subsetrun, SectionsShareTheProgramFilesHaveTheirOwn) {
  writedvi({{65}, {66}, {67, 65}});
  runresult r = run({"-S", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(ps, "%%BeginProcSet: test.pfb\n"), 1u);
  EXPECT_EQ(glyphnames(procset(ps, "test.pfb")),
            (std::set<std::string>{".notdef", "A", "B", "C"}));
  r = run({"-S", "1", "-i"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::set<std::string>> want = {
      {".notdef", "A"}, {".notdef", "B"}, {".notdef", "A", "C"}};
  for (int k = 0; k < 3; ++k) {
    std::string file = readfile(dir + "/out.00" + std::to_string(k + 1));
    EXPECT_EQ(glyphnames(procset(file, "test.pfb")), want[k]) << "file " << k + 1;
  }
}

// One program, two TeX fonts with two encodings: the program is sent once
// with what both need (code 65 is A in one and C in the other).
TEST_F(subsetrun, ProgramSharedByTwoEncodingsHoldsBoth) {
  writedvi({{65, 1000, 65}});
  runresult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(ps, "%%BeginProcSet: test.pfb\n"), 1u);
  EXPECT_EQ(glyphnames(procset(ps, "test.pfb")), (std::set<std::string>{".notdef", "A", "C"}));
}

// A virtual font whose character 66 sets C of ta, used beside ta itself.
TEST_F(subsetrun, ProgramUsedThroughAVirtualFontAndDirectly) {
  vfdesc v;
  v.fonts.push_back({0, 0, 1 << 20, 10 << 20, "ta"});
  dvibuilder packet;
  packet.setchar(67);
  v.chars.push_back({66, 600 << 10, packet.bytes});
  ASSERT_TRUE(writevf(dir + "/tv.vf", v));
  tfmdesc t;
  t.bc = 66;
  t.ec = 66;
  t.widths = {600 << 10};
  writetfm(dir + "/tv.tfm", t);
  writedvi({{65, 1000, 66}}, "tv");
  runresult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(glyphnames(procset(ps, "test.pfb")), (std::set<std::string>{".notdef", "A", "C"}));
}

// -j0 and the configuration's "j0" send the file whole, as hexadecimal
// text; -j after them subsets again.
TEST_F(subsetrun, OptionAndConfigurationSendWholePrograms) {
  writedvi({{65}});
  std::string whole = wholecopy();
  EXPECT_EQ(glyphnames(whole).size(), 6u);
  EXPECT_NE(whole.find("\n"), std::string::npos);
  writefile(dir + "/config.ps", "j0\n");
  runresult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(procset(ps, "test.pfb"), whole);
  r = run({"-j"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(glyphnames(procset(ps, "test.pfb")), (std::set<std::string>{".notdef", "A"}));
}

// A program asked for as a file (-h, a header= special after the font's
// first use) is sent whole, once.
TEST_F(subsetrun, ProgramNamedAsAHeaderIsSentWhole) {
  writedvi({{65}});
  std::string whole = wholecopy();
  runresult r = run({"-h", "test.pfb"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(procset(ps, "test.pfb"), whole);
  dvibuilder b;
  b.pre();
  b.fntdef(0, 0, 655360, 655360, "ta");
  b.bop(1);
  b.fnt(0);
  b.setchar(65);
  b.special("header=test.pfb");
  b.eop();
  ASSERT_TRUE(b.save(dir + "/doc.dvi"));
  r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(ps, "%%BeginProcSet: test.pfb\n"), 1u);
  EXPECT_EQ(procset(ps, "test.pfb"), whole);
  EXPECT_EQ(r.err, "");
}

// The memory the program is charged: when its font is first used, the
// subset with .notdef alone; in the end, what is sent, as a .pfb file.
TEST_F(subsetrun, ChargesTheMemoryOfTheSubsetSent) {
  writedvi({{65, 66}, {193}});
  runresult r = run({"-d", "16"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string file = makepfb(testfont());
  t1program whole{}, sent{};
  const char* why = nullptr;
  std::vector<uint8_t> b(file.begin(), file.end());
  ASSERT_TRUE(t1parse(&whole, b.data(), static_cast<int32_t>(b.size()), &why)) << why;
  std::string out = procset(ps, "test.pfb");
  std::vector<uint8_t> o(out.begin(), out.end());
  ASSERT_TRUE(t1parse(&sent, o.data(), static_cast<int32_t>(o.size()), &why)) << why;
  long first = static_cast<long>(t1subsetlength(&whole));
  long last = static_cast<long>(file.size() - (whole.plain.size() - sent.plain.size()));
  EXPECT_NE(r.err.find("Adding header file \"test.pfb\" " + std::to_string(first) + "\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Subset of \"test.pfb\": 5 of 6 characters, 8 of 10 subroutines, " +
                       std::to_string(last) + " bytes\n"),
            std::string::npos)
      << r.err;
  EXPECT_LT(last, static_cast<long>(file.size()));
}

// A program whose first lines give its memory (%%VMusage:) is charged
// that, scaled as its subset is to the whole file.
TEST_F(subsetrun, MemoryCommentIsScaledToTheSubset) {
  std::string file = makepfa(testfont());
  file.insert(file.find('\n') + 1, "%%VMusage: 30000 40000\n");
  writefile(dir + "/test.pfa", file);
  writefile(dir + "/psfonts.map", "ta ZarvoTest <test.pfa\n");
  writedvi({{65}});
  runresult r = run({"-d", "16"});
  ASSERT_EQ(r.status, 0) << r.err;
  t1program whole{};
  const char* why = nullptr;
  std::vector<uint8_t> b(file.begin(), file.end());
  ASSERT_TRUE(t1parse(&whole, b.data(), static_cast<int32_t>(b.size()), &why)) << why;
  long first = static_cast<long>(40000 * t1subsetlength(&whole) / static_cast<int64_t>(file.size()));
  EXPECT_LT(first, 40000);
  EXPECT_NE(r.err.find("Adding header file \"test.pfa\" " + std::to_string(first) + "\n"),
            std::string::npos)
      << r.err;
  r = run({"-d", "16", "-j0"});
  EXPECT_NE(r.err.find("Adding header file \"test.pfa\" 40000\n"), std::string::npos) << r.err;
}

// Damaged programs whose file holds together but whose private part the
// subsetter cannot follow: the whole file as -j0 sends it, one warning that
// names it, exit status 0.  A file whose segments do not hold together is
// left out by the download check before it is parsed, with that check's
// one warning and no other.
TEST_F(subsetrun, DamagedProgramIsSentWholeWithOneWarning) {
  struct damaged {
    const char* what;
    std::string file;
    bool leftout;
  };
  type1desc overcount = testfont();
  overcount.charstringscount = 9;
  type1desc unended = testfont();
  unended.glyphs[1].second = charstring({{0, false}, {600, false}, op(cshsbw)});
  std::string garbage;
  for (int i = 0; i < 3000; ++i) garbage += static_cast<char>((i * 7919 + 13) % 251);
  std::string good = makepfb(testfont());
  size_t second = good.find('\x80', 6);
  std::string longer = good;
  longer[second + 4] = '\x7f';
  std::vector<damaged> cases = {
      {"CharStrings count larger than its entries", makepfb(overcount), false},
      {"the used glyph without endchar", makepfb(unended), false},
      {"binary garbage after eexec",
       pfbsegment(1, type1clear(testfont())) + pfbsegment(2, garbage) + pfbsegment(3, ""),
       false},
      {"binary segment longer than the file", longer, true},
      {"truncated in the binary segment", good.substr(0, 700), true},
  };
  writedvi({{65}});
  for (const damaged& c : cases) {
    SCOPED_TRACE(c.what);
    writefile(dir + "/test.pfb", c.file);
    std::string whole = wholecopy();
    runresult r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
    if (c.leftout) {
      EXPECT_EQ(count(r.err, "Font file test.pfb "), 1u) << r.err;
      EXPECT_EQ(count(ps, "%%BeginProcSet: test.pfb"), 0u);
    } else {
      EXPECT_EQ(count(r.err, "Font program test.pfb is sent whole: "), 1u) << r.err;
      EXPECT_EQ(procset(ps, "test.pfb"), whole);
    }
  }
}

// The page drawn from the subset is the page drawn from the whole program,
// from a .pfb and from a .pfa file: the accented letter (seac) with its
// accent, the plain letters beside it.
TEST_F(subsetrun, PagesDrawTheSameFromTheSubset) {
  REQUIRE_GS();
  writedvi({{193, 66, 65}});
  for (const char* kind : {"pfb", "pfa"}) {
    SCOPED_TRACE(kind);
    std::string name = std::string("test.") + kind;
    writefile(dir + "/" + name, kind[2] == 'b' ? makepfb(testfont()) : makepfa(testfont()));
    writefile(dir + "/psfonts.map", "ta ZarvoTest <" + name + "\n");
    runresult r = run({"-j0"});
    ASSERT_EQ(r.status, 0) << r.err;
    writefile(dir + "/whole.ps", ps);
    r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(glyphnames(procset(ps, name)),
              (std::set<std::string>{".notdef", "A", "B", "Aacute", "acute"}));
    gsresult a = gsrender({dir + "/whole.ps"}, 150), b = gsrender({dir + "/out.ps"}, 150);
    ASSERT_FALSE(a.errors) << a.log;
    ASSERT_FALSE(b.errors) << b.log;
    ASSERT_EQ(a.pages.size(), 1u);
    ASSERT_EQ(b.pages.size(), 1u);
    EXPECT_EQ(a.pages[0].pix, b.pages[0].pix);
    // Three boxes of about 8 by 12 pixels and the accent's.
    EXPECT_GT(countink(b.pages[0]), 200);
  }
}

}  // namespace
