// Keyword specials: the scanner's items, the figure frame and the numbers
// written into it, the file keywords, and the warnings with their budget.
#include <string>
#include <vector>

#include "specialfixture.h"

namespace {

// Every item of a text as "keyword[index]=value", blank-separated.
std::string items(const std::string& text) {
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back(0);
  std::string r;
  int index;
  for (char* p = buf.data(); (p = nextkeyword(p, &index));) {
    if (!r.empty()) r += " ";
    r += std::string(spc.keyword) + "[" + std::to_string(index) + "]";
    if (index >= 0 && index != kwclip) r += "=" + std::string(spc.value);
  }
  return r;
}

class keywords : public specialtest {};

TEST_F(keywords, ScannerSplitsItemsAndValues) {
  struct {
    const char* text;
    const char* items;
  } cases[] = {
      {"psfile=a.eps hscale=50 clip", "psfile[0]=a.eps hscale[7]=50 clip[16]"},
      // any blanks around the equals sign; a value ends at a space only
      {"  llx = 1 lly\t=\n2   urx=3\tury=4", "llx[10]=1 lly[11]=2 urx[12]=3\tury=4"},
      {"psfile='my fig.eps' rwi=\"10 0\"", "psfile[0]=my fig.eps rwi[14]=10 0"},
      // no closing quote: the value runs to the end of the text
      {"psfile='a b.eps hscale=3", "psfile[0]=a b.eps hscale=3"},
      // case is ignored in the lookup and kept in the keyword
      {"PSFile=x HScale=1 Clip", "PSFile[0]=x HScale[7]=1 Clip[16]"},
      // an unknown keyword's value is an item of its own, as is clip's
      {"foo=bar clip=1", "foo[-1] bar[-1] clip[16] 1[-1]"},
      {"pdf:dest (x) [0]", "pdf:dest[-1] (x)[-1] [0][-1]"},
      // a keyword without "=" has an empty value; what follows is an item
      {"angle 30", "angle[9]= 30[-1]"},
      {"tekfile", "tekfile[2]="},
      {"=5", "[-1] 5[-1]"},
      {"", ""},
      {" \t ", ""},
  };
  for (auto& c : cases) {
    restart();
    EXPECT_EQ(items(c.text), c.items) << c.text;
  }
}

TEST_F(keywords, NumbersAreReadAsTheFormattedInputReadsThem) {
  struct {
    const char* value;
    float number;
    bool warns;
  } cases[] = {
      {"50", 50, false},    {"-1.5", -1.5f, false}, {".5", 0.5f, false}, {"+2.", 2, false},
      {"1e3", 1000, false}, {"50pt", 50, false},    {"0x10", 0, false},  {" 7", 7, false},
      {"abc", 0, true},     {"", 0, true},          {"-", 0, true},      {".e1", 0, true},
      {"nan", 0, true},     {"inf", 0, true},       {"1e39", 0, true},
  };
  for (auto& c : cases) {
    restart();
    std::string text = std::string("hscale='") + c.value + "'";
    items(text);
    EXPECT_EQ(spc.number, c.number) << c.value;
    EXPECT_EQ(errtext().find("Non-numeric value (") != std::string::npos, c.warns)
        << c.value << ": " << errtext();
  }
  restart();
  items("vscale=x");
  EXPECT_EQ(errtext(), "zarvo: Non-numeric value (x) given for keyword vscale\n");
}

TEST_F(keywords, FigureFrameWithNumbersAndNames) {
  file("fig.eps", "%!PS\nfigure\n");
  std::string ps =
      second({"psfile=fig.eps hscale=50 vscale=33.3 angle=22.5 HOFFSET=-1.5 Voffset=2.0004 "
              "rwi=-0.9995 clip",
              "fig.eps llx=-7"});
  EXPECT_EQ(ps,
            "100 200 a @beginspecial 50 @hscale 33.299999 @vscale 22.500000\n"
            "@angle -1.500000 @HOFFSET 2 @Voffset -1 @rwi @clip @setspecial\n"
            "%%BeginDocument: fig.eps\n%!PS\nfigure\n%%EndDocument\n"
            "@endspecial @beginspecial -7 @llx @setspecial\n"
            "%%BeginDocument: fig.eps\n%!PS\nfigure\n%%EndDocument\n@endspecial");
  EXPECT_EQ(errtext(), "");
}

TEST_F(keywords, FileKeywordsAndTheirWarnings) {
  file("a.eps", "A\n");
  file("b.eps", "B\n");
  file("my fig.eps", "M\n");
  file("t.tek", "T\n");
  struct {
    const char* text;
    const char* ps;  // between @setspecial and @endspecial
    const char* err;
  } cases[] = {
      // a second file keyword: the first file, and the second named
      {"psfile=a.eps psfile=b.eps", "\n%%BeginDocument: a.eps\nA\n%%EndDocument\n",
       "zarvo: More than one \\special psfile given; b.eps ignored\n"},
      {"psfile=\"my fig.eps\"", "\n%%BeginDocument: my fig.eps\nM\n%%EndDocument\n", ""},
      // unquoted, the name ends at the space; the word after it is a keyword
      {"psfile=my fig.eps", " ",
       "zarvo: Unknown keyword (fig.eps) in \\special will be ignored\n"
       "zarvo: Couldn't find figure file my; continuing\n"},
      // a file named by a word alone, when nothing named one before
      {"b.eps a.eps", "\n%%BeginDocument: b.eps\nB\n%%EndDocument\n",
       "zarvo: Unknown keyword (a.eps) in \\special will be ignored\n"},
      // tekfile goes through its converter, reported and never run; the
      // repeated file keyword is named psfile whichever it was
      {"tekfile=t.tek ifffile=i.iff", " ",
       "zarvo: More than one \\special psfile given; i.iff ignored\n"
       "zarvo: Windows can't do system(\"tek2ps -f DIR\\t.tek\");\n"},
      {"ifffile=nothere.iff", " ", " couldn't open nothere.iff\n"},
      // an empty value names no file
      {"psfile='' hscale=1", " 1 @hscale @setspecial ",
       "zarvo: No \\special psfile was given; figure will be blank\n"},
      // fp with more after it is not the tpic command
      {"fp 1", " ",
       "zarvo: Unknown keyword (fp) in \\special will be ignored\n"
       "zarvo: Unknown keyword (1) in \\special will be ignored\n"
       "zarvo: No \\special psfile was given; figure will be blank\n"},
      {"hscale 50", " 0 @hscale @setspecial ",
       "zarvo: Non-numeric value () given for keyword hscale\n"
       "zarvo: Unknown keyword (50) in \\special will be ignored\n"
       "zarvo: No \\special psfile was given; figure will be blank\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    restart();
    std::string ps = second({c.text});
    std::string want = c.ps;
    if (want.find("@setspecial") == std::string::npos) want = " @setspecial" + want;
    EXPECT_EQ(ps, "100 200 a @beginspecial" + want + "@endspecial");
    std::string err = errtext();
    for (size_t at; (at = err.find(dir)) != std::string::npos;) err.replace(at, dir.size(), "DIR");
    EXPECT_EQ(err, c.err);
  }
}

// A converted figure closes the output file around the command, which
// would append to it, and reopens it for appending.
TEST_F(keywords, ConverterCommandNamesTheOutputFile) {
  file("p.iff", "I\n");
  std::string out = dir + "/out.ps";
  FILE* f = std::fopen(out.c_str(), "w");
  ASSERT_NE(f, nullptr);
  outopen(f);
  drv.outputname = out.c_str();
  feed({"ifffile=p.iff"});
  pg.hpixel = 1;
  pg.vpixel = 2;
  dospecial(13);
  emittoken("after");
  outflush();
  // The line end before the command; the token layer starts a new line.
  EXPECT_EQ(readfile(out), "1 2 a @beginspecial @setspecial\n @endspecial after");
  EXPECT_EQ(errtext(),
            "zarvo: Windows can't do system(\"iff2ps -f " + dir + "\\p.iff " + out + "\");\n");
  ASSERT_NE(drv.outfile, nullptr);
  std::fclose(drv.outfile);
  drv.outfile = nullptr;
}

TEST_F(keywords, TwentyOneWarningsEndWithTheNotice) {
  // Two unknown keywords and the blank figure in each.
  std::vector<std::string> texts(7, "x y");
  second(texts);
  std::string err = errtext();
  size_t n = 0;
  for (size_t at = 0; (at = err.find("zarvo: ", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 21u);
  const std::string notice = "\nzarvo: more errors in special, being ignored . . .\n";
  EXPECT_EQ(err.substr(err.size() - notice.size()), notice);
  second({"z"});
  EXPECT_EQ(errtext(), err);
}

// The first pass reads a figure's comments only when psfile stands first.
TEST_F(keywords, FirstPassScansALeadingPsfileOnly) {
  file("f.eps", "%!PS\n%%VMusage: 500 700\n");
  struct {
    const char* text;
    int scanning;
    int32_t pagevm;
  } cases[] = {
      {"psfile=f.eps", 1, 700},
      {"PSFILE=f.eps hscale=5", 1, 700},
      {"hscale=5 psfile=f.eps", 1, 0},
      {"psfile=f.eps", 0, 0},
      {"f.eps", 1, 0},
      {"\"psfile=f.eps", 1, 0},
  };
  for (auto& c : cases) {
    restart();
    paths.figpath = dir.c_str();
    first({c.text}, c.scanning);
    EXPECT_EQ(pg.pagevm, c.pagevm) << c.text;
    EXPECT_TRUE(spc.needspecial);
  }
}

}  // namespace
