// Secure mode, run by the program itself: files the document names with an
// absolute name, a drive letter, "~" or a ".." component are refused with
// one warning each and none of their bytes reach the output, while relative
// figures still print; without -R the same names are read as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvibuilder.h"
#include "gsrender.h"
#include "testutil.h"

namespace {

const std::string samplefonts = ZARVO_SOURCE_DIR "/sample/fonts";

// A figure that draws a box and carries a word that shows where it went.
std::string figure(const std::string& marker) {
  return "%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 0 0 72 72\n% " + marker +
         "\nnewpath 0 0 moveto 72 0 lineto 72 72 lineto closepath fill\n";
}

// A 2 x 1 pixel, 1-bit BMP.
std::string bmp() {
  std::string b(62, '\0');
  b[0] = 'B';
  b[1] = 'M';
  b[10] = 62;
  b[14] = 40;
  b[18] = 2;
  b[22] = 1;
  b[26] = 1;
  b[28] = 1;
  b[58] = b[59] = b[60] = '\xff';   // palette: black, white
  return b + std::string("\x40\0\0\0", 4);
}

class securemode : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = maketempdir();
    work = dir + "/work";
    runshell("mkdir -p '" + work + "' '" + dir + "/drives/c' '" + dir +
             "/fonts'");
    writefile(work + "/rel.eps", figure("RELATIVEFIGURE"));
    writefile(work + "/fontfig.eps", "%!PS-Adobe-2.0 EPSF-2.0\n%*Font: ../fonts/rm-lmr10 "
                                     "9.96264 9.96264 41:8\n%%EndComments\n");
    writefile(dir + "/abs.eps", figure("ABSOLUTEFIGURE"));
    // A name's leading "~" is no home directory to the search: it is a
    // folder of that name below the search path's, which -R refuses too.
    runshell("mkdir -p '" + work + "/~'");
    writefile(work + "/~/x.eps", figure("HOMEFIGURE"));
    writefile(dir + "/drives/c/x.eps", figure("DRIVEFIGURE"));
    writefile(dir + "/abs.pro", "% ABSOLUTEHEADER\n");
    writefile(dir + "/cmdline.pro", "% COMMANDLINEHEADER\n");
    writefile(dir + "/x.bmp", bmp());
    writefile(dir + "/zipped.eps", figure("ZIPPEDFIGURE"));
    runshell("gzip '" + dir + "/zipped.eps'");
    writefile(dir + "/fonts/rm-lmr10.tfm", readfile(samplefonts + "/tfm/rm-lmr10.tfm"));
  }

  // The document: each name of `refused` in the special that names it,
  // then the relative figure.
  runresult convert(const std::vector<std::string>& specials, std::vector<std::string> options) {
    dvibuilder d;
    d.pre();
    d.fntdef(0, 0, 10 << 16, 10 << 16, "rm-lmr10");
    d.bop(1);
    d.fnt(0);
    d.setchar('A');
    for (const std::string& s : specials) d.special(s);
    d.special("psfile=rel.eps");
    d.eop();
    EXPECT_TRUE(d.save(work + "/doc.dvi"));
    options.insert(options.end(), {"-q", "-o", "out.ps", "doc.dvi"});
    runresult r = runzarvo(options, work,
                           {"ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers", "TEXCONFIG=" + work,
                            "HOME=" + dir, "PRINTER=", "TEXINPUTS=.",
                            "ZARVO_DRIVES=" + dir + "/drives", "TEXFONTS=" + samplefonts + "/tfm",
                            "TEXPKS=" + samplefonts + "/pk/%ddpi/%f.%p"});
    r.out = readfile(work + "/out.ps");
    return r;
  }

  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  static std::string refusal(const std::string& name) {
    return "Secure mode: file " + name + " named by the document is not read";
  }

  std::string dir, work;
};

// Every way a special names a file, with the names that must be refused.
struct named {
  std::string special;
  std::string name;     // as the warning gives it
  std::string marker;   // in the output when the file is read
};

std::vector<named> outsidefiles(const std::string& dir) {
  return {
      {"psfile=" + dir + "/abs.eps", dir + "/abs.eps", "ABSOLUTEFIGURE"},
      {"header=" + dir + "/abs.pro", dir + "/abs.pro", "ABSOLUTEHEADER"},
      {"em:graph ../x.bmp", "../x.bmp", "../x.bmp_via_em:graph"},
      {"psfile=c:\\x.eps", "c:\\x.eps", "DRIVEFIGURE"},
      {"psfile=~/x.eps", "~/x.eps", "HOMEFIGURE"},
      {"ps: plotfile ../abs.eps", "../abs.eps", "ABSOLUTEFIGURE"},
      {"psfile=\"sub/../../abs.eps\" hscale=50", "sub/../../abs.eps", "ABSOLUTEFIGURE"},
      {"psfile=fontfig.eps", "../fonts/rm-lmr10", "/rm-lmr10"},
      // A compressed figure: the file the decompressing command names.
      {"psfile=\"`gunzip -c ../zipped.eps.gz\"", "../zipped.eps.gz", "ZIPPEDFIGURE"},
  };
}

TEST_F(securemode, namesfromthedocumentstaybelowthesearchpath) {
  std::vector<std::string> specials;
  for (const named& n : outsidefiles(dir)) specials.push_back(n.special);
  // Each at most one warning, however often named and in both passes; the
  // system's own files too.
  specials.push_back("psfile=" + dir + "/abs.eps");
  specials.push_back("psfile=/etc/passwd");
  specials.push_back("header=/etc/hostname");
  specials.push_back("tekfile=/etc/passwd");
  specials.push_back("psfile=../../../../../../etc/passwd");

  // Without -R the files are read (the system's are left out: a missing
  // header would end the run).
  runresult open = convert(std::vector<std::string>(specials.begin(), specials.end() - 5), {});
  ASSERT_EQ(open.status, 0) << open.err;
  EXPECT_EQ(count(open.err, "Secure mode"), 0u) << open.err;
  for (const named& n : outsidefiles(dir)) EXPECT_GT(count(open.out, n.marker), 0u) << n.special;

  for (std::vector<std::string> options :
       {std::vector<std::string>{"-R"}, std::vector<std::string>{}}) {
    // The second time from the configuration, with the prescan of -a,
    // which reads the figures' comments once more.
    bool configured = options.empty();
    SCOPED_TRACE(configured ? "the configuration's R line, -a" : "-R");
    if (configured) {
      writefile(work + "/config.ps", "R\n");
      options.push_back("-a");
    }
    // A header from the command line is the user's, not the document's.
    options.insert(options.end(), {"-h", dir + "/cmdline.pro"});
    runresult r = convert(specials, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, "COMMANDLINEHEADER"), 1u);
    for (const named& n : outsidefiles(dir)) {
      SCOPED_TRACE(n.special);
      EXPECT_EQ(count(r.err, refusal(n.name)), 1u) << r.err;
      if (n.marker != "/rm-lmr10") {
        EXPECT_EQ(count(r.out, n.marker), 0u);
      }
    }
    for (const char* name : {"/etc/passwd", "/etc/hostname", "../../../../../../etc/passwd"})
      EXPECT_EQ(count(r.err, refusal(name)), 1u) << r.err;
    // The figure's font is not loaded from outside: no family for it.
    EXPECT_EQ(count(r.out, "fstore"), 0u);
    EXPECT_EQ(count(r.out, "root:"), 0u);
    std::string host = readfile("/etc/hostname");
    host = host.substr(0, host.find('\n'));
    if (host.size() >= 4) {
      EXPECT_EQ(count(r.out, host), 0u) << host;
    }
    EXPECT_EQ(count(r.out, "%%BeginDocument: /"), 0u);
    EXPECT_EQ(count(r.err, "system("), 0u);   // the converter is not even named
    // The relative figure prints; the refused ones leave their frames empty.
    EXPECT_EQ(count(r.out, "RELATIVEFIGURE"), 1u);
    if (havegs()) {
      gsresult g = gsrender({work + "/out.ps"}, 36);
      EXPECT_FALSE(g.errors) << g.log;
    }
  }
}

// A bare file name as a special names a figure: under -R a name from
// outside is no figure, only an unknown keyword.
TEST_F(securemode, barenameoutsideisanunknownkeyword) {
  runresult r = convert({dir + "/abs.eps"}, {"-R"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.out, "ABSOLUTEFIGURE"), 0u);
  EXPECT_EQ(count(r.err, "Unknown keyword (" + dir + "/abs.eps)"), 1u) << r.err;
  runresult open = convert({dir + "/abs.eps"}, {});
  EXPECT_EQ(count(open.out, "ABSOLUTEFIGURE"), 1u);
}

}  // namespace
