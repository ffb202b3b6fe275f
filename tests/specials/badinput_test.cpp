// Malformed specials and figures through the whole program: each ends with
// its message (a warning, or a fatal one with exit status 1), never with a
// crash; in the sanitizer build a memory fault would show in the report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "testutil.h"

namespace {

struct badcase {
  const char* name;
  std::vector<std::string> specials;  // on each of two pages
  std::vector<std::pair<std::string, std::string>> files;
  int status;
  std::string message;  // a part of what is said; "" for nothing
  // A finished document must be there (through %%EOF), or none at all: a
  // run that ends while its pages are planned has not opened the output.
  bool document = true;
};

const bool nodocument = false;

// 703 bytes with its line end: two percent signs, 700 letters and the newline. PostScript takes
// the line as a comment, so its length is the only thing unusual about it.
const std::string longline = "%%" + std::string(700, 'x') + "\n";

const std::vector<badcase>& cases() {
  static const std::vector<badcase> c = {
      {"value without its closing quote",
       {"psfile='fig.eps hscale=50"},
       {},
       0,
       "Couldn't find figure file fig.eps hscale=50; continuing"},
      {"colour stack deeper than its text",
       std::vector<std::string>(90, "color push cmyk 0.123 0.456 0.789 0.1"),
       {},
       1,
       "! out of color stack space",
       nodocument},
      {"pops without pushes", std::vector<std::string>(50, "color pop"), {}, 0, ""},
      {"binary figure",
       {"psfile=bin.eps"},
       {{"bin.eps", std::string("\xc5\xd0\xd3\xc6\0\0\x01\xff%!PS\n", 13)}},
       0,
       "Bad DOS EPS header in figure file bin.eps"},
      // a first byte of 128 marks a segmented font file, found along the
      // header path: a figure that begins so is not found there
      {"figure like a font file",
       {"psfile=seg.eps"},
       {{"seg.eps", std::string("\x80\x01\x05\0\0\0%!PS\n")}},
       1,
       "! Couldn't find header file seg.eps"},
      {"empty figure", {"psfile=empty.eps"}, {{"empty.eps", ""}}, 0, ""},
      {"figure cut in a font line",
       {"psfile=cut.eps"},
       {{"cut.eps", "%!PS-Adobe-2.0 EPSF-2.0\n%*Font: rm-lmr10 9.96"}},
       0,
       "No design size for included font"},
      {"figure font of absurd size",
       {"psfile=huge.eps"},
       {{"huge.eps", "%!\n%*Font: rm-lmr10 1e30 1e-30 41:FFFF\n%*Font: rm-lmr10 -5 -5 41:F\n"}},
       0,
       "rm-lmr10"},
      {"figure with long comment lines",
       {"psfile=long.eps"},
       {{"long.eps", "%!\n" + longline + "%*Font: rm-lmr10 9.96264 9.96264 41:F\n" + longline}},
       0,
       ""},
      {"figure usage table past code 255",
       {"psfile=t.eps"},
       {{"t.eps", "%!\n%*Font: rm-lmr10 9.96264 9.96264 FF:" + std::string(400, 'F') + "\n"}},
       0,
       ""},
      {"paper size out of range",
       {"papersize=99999999in,1in"},
       {},
       1,
       "! arithmetic overflow in parameter",
       nodocument},
      {"paper size without numbers", {"papersize=,,,"}, {}, 0, "expected number!  returning 10"},
      {"background too long",
       {"background " + std::string(200, 'c')},
       {},
       0,
       " color name too long; ignored"},
      {"header not there",
       {"header=nothere.pro"},
       {},
       1,
       "! Couldn't find header file nothere.pro",
       nodocument},
      {"blanks and controls around code",
       {std::string("\x80\xff\x01ps: 1 2 pop pop\x7f\x00\x90", 22)},
       {},
       0,
       ""},
      {"plotfile without a name",
       {"ps: plotfile ", "ps: plotfile \""},
       {},
       0,
       "Couldn't find figure file ; continuing"},
      {"long unknown word", {std::string(300, 'w')}, {}, 0, "Unknown keyword (www"},
      {"figure name too long for a path",
       {"psfile=" + std::string(300, 'n')},
       {},
       1,
       "! overran allocated storage in search()",
       nodocument},
      {"long literal headers", {"!" + std::string(20000, ' ') + "/x 1 def"}, {}, 0, ""},
      {"converted figure",
       {"ifffile=bin.eps", "tekfile=nothere.tek"},
       {{"bin.eps", "x"}},
       0,
       " couldn't open nothere.tek"},
  };
  return c;
}

class badspecials : public ::testing::TestWithParam<badcase> {};

TEST_P(badspecials, EndWithTheirMessage) {
  const badcase& c = GetParam();
  std::string dir = maketempdir();
  for (auto& [name, bytes] : c.files) writefile(dir + "/" + name, bytes);
  dvibuilder d;
  d.pre();
  d.fntdef(0, 0, 655360, 655360, "rm-lmr10");
  for (int k = 1; k <= 2; ++k) {
    d.bop(k);
    d.fnt(0);
    d.setchar('A');
    for (const std::string& s : c.specials) d.special(s);
    d.setchar('B');
    d.eop();
  }
  ASSERT_TRUE(d.save(dir + "/bad.dvi"));
  const std::string fonts = ZARVO_SOURCE_DIR "/sample/fonts";
  runresult r = runzarvo({"-q", "-o", "out.ps", "bad.dvi"}, dir,
                         {"ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers", "TEXCONFIG=" + dir,
                          "HOME=" + dir, "PRINTER=", "TEXINPUTS=" + dir, "TEXPICTS=" + dir,
                          "TEXFONTS=" + fonts + "/tfm", "TEXPKS=" + fonts + "/pk/%ddpi/%f.%p"});
  EXPECT_EQ(r.status, c.status) << r.err;
  if (c.message.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  // A fatal message in the output pass still finishes the document.
  struct stat st;
  bool there = stat((dir + "/out.ps").c_str(), &st) == 0;
  EXPECT_EQ(there, c.document) << (there ? "a document was written" : "no document was written");
  if (c.document) {
    std::string ps = readfile(dir + "/out.ps");
    EXPECT_EQ(ps.size() >= 6 ? ps.substr(ps.size() - 6) : ps, "%%EOF\n");
  }
}

INSTANTIATE_TEST_SUITE_P(inputs, badspecials, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<badcase>& i) {
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "empty figure" becomes empty_figure. The results must be unique, so
                           // two rows may not differ in punctuation alone.
                           std::string n;
                           for (char ch : std::string(i.param.name))
                             n += std::isalnum(ch) ? ch : '_';
                           return n;
                         });

}  // namespace
