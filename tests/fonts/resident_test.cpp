// Printer-resident fonts through the whole program: a font map, TFM files and
// a DVI file written here, the font definitions, document fonts comment,
// download files and memory charges in the output, and the document
// rendered by Ghostscript with its own Times-Roman.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvibuilder.h"
#include "gsrender.h"
#include "testutil.h"
#include "tfmwriter.h"

namespace {

// The tokens of PostScript text: blank-separated words, with "[", "{" and
// "}" on their own, so that a line break between tokens does not matter.
std::vector<std::string> tokens(const std::string& s) {
  std::vector<std::string> t;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) t.push_back(cur);
    cur.clear();
  };
  for (char c : s) {
    if (c == ' ' || c == '\n') {
      flush();
    } else if (c == '[' || c == '{' || c == '}') {
      flush();
      t.push_back(std::string(1, c));
    } else {
      cur += c;
    }
  }
  flush();
  return t;
}

bool contains(const std::vector<std::string>& all, const std::vector<std::string>& part) {
  for (size_t i = 0; i + part.size() <= all.size(); i++) {
    size_t k = 0;
    while (k < part.size() && all[i + k] == part[k]) k++;
    if (k == part.size()) return true;
  }
  return false;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) n++;
  return n;
}

// 10pt fonts whose code 65 is 20 pixels wide at 300 dpi (a fix-word of
// 20 / 41.511 of the design size) and code 66 21 pixels.
tfmdesc tenpoint() {
  tfmdesc d;
  d.bc = 65;
  d.ec = 66;
  d.widths = {505196, 530456};
  return d;
}

// An encoding vector in a file of its own, as a font map downloads it: the
// standard names with code 65 made an I.
std::string encfile() {
  std::string s = "% test encoding\n/testenc [\n";
  for (int i = 0; i < 256; i++) s += i == 65 ? "/I\n" : i == 66 ? "/B\n" : "/.notdef\n";
  return s + "] def\n";
}

class residentrun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = maketempdir();
    writetfm(dir + "/cmr10.tfm", tenpoint());
    writetfm(dir + "/cmr12.tfm", tenpoint());
    writetfm(dir + "/cmsl10.tfm", tenpoint());
    writefile(dir + "/test.enc", encfile());
    writefile(dir + "/psfonts.map",
              "cmr10 Times-Roman \"testenc ReEncodeFont\" <test.enc\n"
              "cmr12 Times-Roman \"testenc ReEncodeFont\" <[test.enc\n"
              "cmsl10 Times-Roman \".2 SlantFont\"\n"
              "cmr10 Helvetica\n");
  }
  // One page: the given fonts (name, size in sp) each setting the codes.
  void writedvi(const std::vector<std::pair<std::string, int32_t>>& fonts,
                const std::vector<int>& codes, const std::string& area = "",
                int32_t num = 25400000, int32_t den = 473628672) {
    dvibuilder b;
    b.pre(num, den);
    b.bop(1);
    int k = 0;
    for (const auto& f : fonts) {
      b.fntdef(k, 0, f.second, designsize, f.first, area);
      b.fnt(k++);
      b.push();
      for (int c : codes) b.setchar(c);
      b.pop();
      b.down(fonts[0].second * 2);
    }
    b.eop();
    ASSERT_TRUE(b.save(dir + "/doc.dvi"));
  }
  runresult run(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"-q", "-o", "out.ps"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("doc.dvi");
    runresult r = runzarvo(args, dir,
                           {"TEXFONTS=" + dir, "TEXCONFIG=" + dir, "HOME=" + dir, "PRINTER=",
                            "ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers;" + dir});
    ps = readfile(dir + "/out.ps");
    return r;
  }
  std::string dir, ps;
  int32_t designsize = 655360;   // 10pt, in the DVI file's units
};

// The definition of a font whose section uses only code 65, 20 pixels wide.
TEST_F(residentrun, FontDefinitionCommentAndDownloadFiles) {
  writedvi({{"cmr10", 655360}, {"cmr12", 786432}, {"cmsl10", 655360}}, {65});
  runresult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> t = tokens(ps);
  // The section numbers its fonts from the last one defined.
  EXPECT_TRUE(contains(t, {"/Fc", "190", "[", "20", "65", "[", "{", "testenc", "ReEncodeFont",
                           "}", "1", "41.666668", "/Times-Roman", "rf"}))
      << ps.substr(ps.rfind("@start"));
  EXPECT_TRUE(contains(t, {"/Fb", "190", "[", "24", "65", "[", "{", "testenc", "ReEncodeFont",
                           "}", "1", "50.000000", "/Times-Roman", "rf"}));
  EXPECT_TRUE(contains(t, {"/Fa", "190", "[", "20", "65", "[", "{", ".2", "SlantFont", "}", "1",
                           "41.666668", "/Times-Roman", "rf"}));
  // Three TeX fonts, one PostScript font; the shared file is sent once,
  // before the prologue that uses what it defines.
  EXPECT_EQ(count(ps, "%%DocumentFonts: Times-Roman\n"), 1u);
  EXPECT_EQ(count(ps, "Helvetica"), 0u);
  EXPECT_EQ(count(ps, "%%BeginProcSet: test.enc\n"), 1u);
  size_t pro = ps.find("%%BeginProcSet: tex.pro"), enc = ps.find("%%BeginProcSet: test.enc"),
         texps = ps.find("%%BeginProcSet: texps.pro");
  EXPECT_LT(pro, enc);
  EXPECT_LT(enc, texps);
  EXPECT_NE(texps, std::string::npos);

  REQUIRE_GS();
  gsresult g = gsrender({dir + "/out.ps"}, 300);
  EXPECT_FALSE(g.errors) << g.log;
  ASSERT_EQ(g.pages.size(), 1u);
  // Three lines 20pt (83 pixels) apart, each with one I (code 65 re-encoded)
  // or, in the slanted font, an A, standing on its baseline.
  for (int line = 0; line < 3; line++) {
    SCOPED_TRACE(line);
    int base = 300 + 83 * line;
    inkbox b = findink(g.pages[0], 290, base - 60, 400, base - 1);
    ASSERT_TRUE(b.found);
    EXPECT_LE(b.x0, 305);
    EXPECT_GE(b.y1, base - 2);
    // An I is narrow, an A is not.
    if (line < 2)
      EXPECT_LT(b.x1 - b.x0, 20);
    else
      EXPECT_GT(b.x1 - b.x0, 20);
  }
}

// Page memory: 1100 for each resident font in the section and 20 for each
// character it uses, whatever the number of times it is set.
TEST_F(residentrun, SectionIsChargedPerFontAndPerCharacter) {
  struct {
    std::vector<std::pair<std::string, int32_t>> fonts;
    std::vector<int> codes;
    long charge;
  } cases[] = {
      {{{"cmr10", 655360}}, {65}, 1120},
      {{{"cmr10", 655360}}, {65, 65, 65}, 1120},
      {{{"cmr10", 655360}}, {65, 66}, 1140},
      {{{"cmr10", 655360}, {"cmsl10", 655360}}, {65, 66}, 2280},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charge);
    writedvi(c.fonts, c.codes);
    runresult r = run({"-d", "8"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t at = r.err.find("Have a section: 1 pages at ");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(" fontmem " + std::to_string(c.charge) + "\n", at),
              r.err.find(" fontmem ", at))
        << r.err;
  }
}

// grodvi writes DVI units of 1/57816 inch, not scaled points: a 10pt font
// is 8000 of them, and its size is that of a 10pt font all the same.
TEST_F(residentrun, SizeCountsInTheDviFilesOwnUnits) {
  designsize = 8000;
  writedvi({{"cmr10", 8000}}, {65}, "", 254000, 57816);
  runresult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(contains(tokens(ps), {"[", "20", "65", "[", "{", "testenc", "ReEncodeFont", "}",
                                    "1", "41.666668", "/Times-Roman", "rf"}))
      << ps.substr(ps.rfind("@start"));
}

TEST_F(residentrun, PlusMapWinsAndAFontWithADirectoryIsNeverResident) {
  writefile(dir + "/config.ps", "p +extra.map\n");
  writefile(dir + "/extra.map", "cmr10 Courier\n");
  writedvi({{"cmr10", 655360}}, {65});
  runresult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(tokens(ps), {"/Courier", "rf"}));
  EXPECT_EQ(count(ps, "%%DocumentFonts: Courier\n"), 1u);

  // The same name with a directory part: a bitmap font (here a missing one,
  // typeset with its TFM widths), no resident font, no download.
  writedvi({{"cmr10", 655360}}, {65}, dir + "/");
  r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(ps, " rf"), 0u);
  EXPECT_EQ(count(ps, "%%DocumentFonts"), 0u);
  EXPECT_EQ(count(ps, "texps.pro"), 0u);
  EXPECT_NE(r.err.find("cmr10"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// A segmented font file: each piece a segment of the type given, then the
// end marker (when `end`).
std::string pfb(const std::vector<std::pair<int, std::string>>& segments, bool end = true) {
  std::string s;
  for (const auto& [type, data] : segments) {
    s += '\x80';
    s += static_cast<char>(type);
    for (int i = 0; i < 4; ++i) s += static_cast<char>(data.size() >> (8 * i));
    s += data;
  }
  if (end) s += "\x80\x03";
  return s;
}

// Font programs that cannot work are left out, each with one warning that
// names it, however many fonts share it; sound ones are sent; the run ends
// normally and the document prints, its fonts as the printer's substitutes.
TEST_F(residentrun, UnsoundFontProgramsAreLeftOutWithOneWarning) {
  const std::string text = "%!PS-AdobeFont-1.0: ZqSound\n/zqsound true def\n";
  struct {
    const char* file;
    std::string bytes;
    const char* fault;  // null: sent
  } files[] = {
      {"empty.pfb", "", "is empty"},
      {"empty.pfa", "", "is empty"},
      {"cut.pfb", pfb({{1, text}, {2, std::string(100, 'x')}}).substr(0, 80),
       "ends inside a segment"},
      {"odd.pfb", pfb({{1, text}, {7, "xx"}}), "has a segment of unknown type"},
      {"stray.pfb", pfb({{1, text}}, false) + "junk", "has a segment without its header"},
      {"cut.pfa", "%!PS-AdobeFont-1.0: ZqCut\ncurrentfile eexec\nA0B1C2D3", "breaks off"},
      {"empty.enc", "", "is empty"},
      {"sound.pfb", pfb({{1, text}, {1, "/zqmore 1 def\n"}}), nullptr},
      {"sound.pfa", "%!PS-AdobeFont-1.0: ZqPfa\n/zqpfa 1 def\n% eexec ... cleartomark\n",
       nullptr},
  };
  std::string map;
  std::vector<std::pair<std::string, int32_t>> fonts;
  int k = 0;
  for (const auto& f : files) {
    writefile(dir + "/" + f.file, f.bytes);
    // two TeX fonts name each file
    for (int twice = 0; twice < 2; ++twice) {
      std::string tex = "zq" + std::to_string(k++);
      writetfm(dir + "/" + tex + ".tfm", tenpoint());
      map += tex + " ZqFont" + std::to_string(k / 2) + " <" + f.file + "\n";
      fonts.push_back({tex, 655360});
    }
  }
  writefile(dir + "/psfonts.map", map);
  writedvi(fonts, {65});
  runresult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    std::string begin = std::string("%%BeginProcSet: ") + f.file + "\n";
    if (f.fault) {
      bool program = !std::string(f.file).ends_with(".enc");
      std::string warning = std::string(program ? "zarvo: Font file " : "zarvo: Download file ") +
                            f.file + " " + f.fault;
      EXPECT_EQ(count(r.err, warning), 1u) << r.err;
      EXPECT_EQ(count(ps, begin), 0u);
    } else {
      EXPECT_EQ(count(r.err, f.file), 0u) << r.err;
      EXPECT_EQ(count(ps, begin), 1u);
    }
  }
  EXPECT_EQ(count(r.err, "\n"), 7u) << r.err;
  EXPECT_EQ(count(r.err, "left out, its font prints as the printer's substitute\n"), 6u);
  EXPECT_EQ(count(r.err, "zarvo: Download file empty.enc is empty: left out\n"), 1u);
  REQUIRE_GS();
  gsresult g = gsrender({dir + "/out.ps"}, 100);
  EXPECT_FALSE(g.errors) << g.log;
  EXPECT_EQ(g.pages.size(), 1u);
}

}  // namespace
