// The document frame: paper choice, header and trailer comments, setup,
// pages, and the exit status after a failed write.
#include <cstdlib>
#include <string>
#include <vector>

#include "base/paths.h"
#include "driver/driver.h"
#include "dvi/dvi.h"
#include "output/output.h"
#include "testutil.h"

namespace {
// Holds the full text with the "zarvo: " prefix and the line end, so tests inside the process
// compare it with all of errtext(); the run of the whole program searches for it in stderr. The
// reason in brackets is the system's text for ENOSPC, which writes to /dev/full give on Linux.
const char* const diskfull =
    "zarvo: Problems with file writing; probably disk full (/dev/full: No space left on device).\n";
}  // namespace

namespace {

constexpr int32_t inch = 4736287;  // 72.27 * 65536
constexpr int32_t a4w = 39158276, a4h = 55380990;
constexpr int32_t letterw = 40258437, letterh = 52099154;
constexpr int32_t legalh = 66308014;

// Calls the document functions inside the test process, on the globals drv, pg and out, and
// compares the file they write. Tests set those globals before startdocument(), because the header
// comments are written from them before a page exists.
class documenttest : public zarvotest {
 protected:
  // The base SetUp comes first, so the settings made here are laid over its state. The pool is
  // started before poolstring() is used; the joined output path is a temporary that ends with its
  // statement, so it goes through the pool instead of being kept by its c_str().
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
    dir_ = maketempdir();
    paths.headerpath = dir_.c_str();
    drv.silent = true;
    drv.dviname = "doc.dvi";
    setargs({"zarvo", "doc"});
    // The blank at the start of the text is why the expected source lines have two blanks after
    // "%ZARVOSource:".
    std::snprintf(pg.dvicomment, sizeof pg.dvicomment, " TeX output");
    drv.outputname = poolstring((dir_ + "/out.ps").c_str());
  }
  // drv.argv points into the strings of args_, so both vectors are members that outlive the call,
  // and argv_ is rebuilt after each assignment because the old pointers no longer hold. No null
  // pointer follows the last argument; drv.argc is the bound.
  void setargs(const std::vector<std::string>& args) {
    args_ = args;
    argv_.clear();
    for (auto& a : args_) argv_.push_back(a.data());
    drv.argc = static_cast<int>(argv_.size());
    drv.argv = argv_.data();
  }
  // The directory is also the header path, so a test can queue a file put here by its bare name.
  void put(const std::string& name, const std::string& bytes) { writefile(dir_ + "/" + name, bytes); }
  // Read it after finishdocument() or a fatal message has closed the output; before that, part of
  // the document may still be in the output buffer.
  std::string result(const char* name = "out.ps") { return readfile(dir_ + "/" + name); }
  const std::string& dir() { return dir_; }
  // A one-section document as section output writes it, pages numbered 1, 2, ...
  void onesection(int pages) {
    // The first TeXDict begin and end enclose @start within the prologue. writesetup() then opens
    // TeXDict again for the pages, and the last "end" of this function closes that one. With pages
    // 0 the frame alone is written, which is enough for tests of the header and trailer.
    startdocument();
    emittoken("TeXDict");
    emittoken("begin");
    emittoken("@start");
    emittoken("end");
    writesetup();
    for (int i = 1; i <= pages; i++) {
      pg.count0 = i;
      openpage();
      closepage();
    }
    // A structure comment must start at the beginning of a line, hence endline() first. Without
    // comments neither is written, and the closing "end" follows the last eop on the same line.
    if (!drv.nocomments) {
      endline();
      outprintf("%%%%Trailer\n");
    }
    emittoken("end");
    finishdocument();
  }

 private:
  std::string dir_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

// Covers the whole frame byte by byte. The page comment gives count0 and then the page's place in
// the output counted from 1, while bop gets count0 and the place counted from 0: the second page
// gives "%%Page: 2 2" and "2 1 bop".
TEST_F(documenttest, SingleSectionDocument) {
  put("tex.pro", "/TeXDict 1 def\n");
  queueheader("tex.pro");
  addname("Times-Roman", &out.documentfonts);
  // The argument with a blank and the one with a byte above 127 come out quoted on the command
  // line comment; "-o" stays bare.
  setargs({"zarvo", "-o", "my file.ps", "doc\xe9"});
  // Must be known before startdocument(), since %%Pages stands in the header and not in the
  // trailer.
  drv.pagestotal = 2;
  onesection(2);
  EXPECT_EQ(result(),
            "%!PS-Adobe-2.0\n"
            "%%Creator: zarvo 5.495\n"
            "%%Title: doc.dvi\n"
            "%%Pages: 2\n"
            "%%PageOrder: Ascend\n"
            "%%BoundingBox: 0 0 612 792\n"
            "%%DocumentFonts: Times-Roman\n"
            "%%EndComments\n"
            "%ZARVOCommandLine: zarvo -o \"my file.ps\" \"doc\xe9\"\n"
            "%ZARVOSource:  TeX output\n"
            "%%BeginProcSet: tex.pro\n/TeXDict 1 def\n%%EndProcSet\n"
            "TeXDict begin @start end\n"
            "%%EndProlog\n"
            "%%BeginSetup\n"
            "%%Feature: *Resolution 300dpi\n"
            "TeXDict begin\n"
            "%%EndSetup\n"
            "%%Page: 1 1\n1 0 bop eop\n"
            "%%Page: 2 2\n2 1 bop eop\n"
            "%%Trailer\nend\n"
            "userdict /end-hook known{end-hook}if\n"
            "%%EOF\n");
  EXPECT_EQ(drv.outfile, nullptr);
  EXPECT_EQ(drv.exitstatus, 0);
  EXPECT_EQ(errtext(), "");
}

// Text from the DVI file and the command line goes into comment lines; a
// line end in it would end the comment and put the rest into the prologue
// as PostScript.  Such characters are written as blanks.
TEST_F(documenttest, LineEndsInCommentTextBecomeBlanks) {
  put("tex.pro", "/TeXDict 1 def\n");
  queueheader("tex.pro");
  // The text is used as a format, so four percent signs store two. Each line end character becomes
  // a blank of its own: "\r\n" gives two blanks before "erasepage".
  std::snprintf(pg.dvicomment, sizeof pg.dvicomment, " TeX\noutput\r\nerasepage\n%%%%EOF");
  setargs({"zarvo", "-t", "a4\nshowpage", "doc\r"});
  drv.dviname = "doc\r.dvi";
  drv.pagestotal = 1;
  onesection(1);
  std::string ps = result();
  EXPECT_NE(ps.find("\n%%Title: doc .dvi\n"), std::string::npos) << ps;
  EXPECT_NE(ps.find("\n%ZARVOCommandLine: zarvo -t \"a4 showpage\" \"doc \"\n"), std::string::npos)
      << ps;
  EXPECT_NE(ps.find("\n%ZARVOSource:  TeX output  erasepage %%EOF\n"), std::string::npos) << ps;
  // Every line of the header up to the prologue is a comment.
  std::string head = ps.substr(0, ps.find("/TeXDict"));
  // The head is cut just after the line end of the %%BeginProcSet line, so the last find() hits
  // its final byte, `at` becomes head.size() and the loop stops.
  for (size_t at = 0; at < head.size(); at = head.find('\n', at) + 1)
    EXPECT_EQ(head[at], '%') << head.substr(at, head.find('\n', at) - at);
}

// The structure comments disappear, among them the page order that reversepages would otherwise
// give and the lines around the header file, while the %ZARVO lines stay.
TEST_F(documenttest, NoCommentsKeepsOnlyOwnComments) {
  put("tex.pro", "/TeXDict 1 def\n");
  queueheader("tex.pro");
  drv.nocomments = true;
  drv.reversepages = true;
  drv.pagestotal = 1;
  onesection(1);
  EXPECT_EQ(result(),
            "%!PS (but not EPSF; comments have been disabled)\n"
            "%ZARVOCommandLine: zarvo doc\n"
            "%ZARVOSource:  TeX output\n"
            "/TeXDict 1 def\n"
            "TeXDict begin @start end\n"
            "TeXDict begin\n"
            "1 0 bop eop end\n"
            "userdict /end-hook known{end-hook}if\n");
}

TEST_F(documenttest, MultiSectionDocument) {
  // The first member links to the next entry; sizes, name and code follow. The code line starting
  // with "!" belongs to the header comments, and the plain line "a4" is PostScript for the setup.
  paperrec a4 = {nullptr, a4w, a4h, "a4", "\n! %%DocumentPaperSizes: a4\na4"};
  out.paperlist = &a4;
  drv.multisection = true;
  drv.pagestotal = 2;
  // Changes the %%PageOrder comment alone; the pages are written in the order of the calls, and
  // the second operand of bop still counts up.
  drv.reversepages = true;
  drv.skipheaders = true;
  startdocument();
  for (int s = 1; s <= 2; s++) {
    // Called for each section. The first call also writes the document setup, which holds the
    // paper code, so its section does not repeat it; the second call puts "a4" into the section
    // itself.
    writesetup();
    emittoken("@start");
    emittoken("bos");
    pg.count0 = s;
    openpage();
    closepage();
    endline();
    // The doubled percent sign prints as one, so this is a private comment and not a structure
    // comment like %%Trailer.
    outprintf("%%ZARVOSectionTrailer\n");
    emittoken("eos");
    emittoken("end");
    endline();
    outprintf("%%ZARVOEndSection\n");
    // The text just written ended its line, so the column is set back to the line's start for the
    // next section or the trailer.
    out.outcolumn = 0;
  }
  finishdocument();
  const char* section =
      "%ZARVOSectionPage: N\nN M bop eop\n"
      "%ZARVOSectionTrailer\neos end\n%ZARVOEndSection\n";
  // Fills the template from left to right: the first replace() removes one N, so the next find()
  // reaches the second. sec(2) gives "%ZARVOSectionPage: 2" and "2 1 bop eop".
  auto sec = [&](int n) {
    std::string s = section;
    s.replace(s.find('N'), 1, std::to_string(n));
    s.replace(s.find('N'), 1, std::to_string(n));
    s.replace(s.find('M'), 1, std::to_string(n - 1));
    return s;
  };
  EXPECT_EQ(result(),
            "%!PS (but not EPSF because of memory limits)\n"
            "%%Creator: zarvo 5.495\n"
            "%%Title: doc.dvi\n"
            "%%Pages: 2\n"
            "%%PageOrder: Descend\n"
            "%%BoundingBox: 0 0 596 842\n"
            "%%DocumentPaperSizes: a4\n"
            "%%EndComments\n"
            "%ZARVOCommandLine: zarvo doc\n"
            "%ZARVOSource:  TeX output\n"
            "%%EndProlog\n"
            "%%BeginSetup\n"
            "%%Feature: *Resolution 300dpi\n"
            "TeXDict begin\na4\nend\n"
            "%%EndSetup\n"
            "%ZARVOBeginSection\n"
            "TeXDict begin\n@start bos\n" +
                sec(1) +
                "%ZARVOBeginSection\n"
                "TeXDict begin\na4\n@start bos\n" +
                sec(2) +
                "\nuserdict /end-hook known{end-hook}if\n"
                "%%EOF\n");
}

TEST_F(documenttest, PagesCountsWhatEachFileHolds) {
  put("tex.pro", "%%VMusage: 1 1\n/TeXDict 1 def\n");
  queueheader("tex.pro");
  // -i with two sections: one file each, page sequence numbers go on.
  sectionrec s2 = {0, nullptr, 3, 0, nullptr};
  // The third members, 2 and 3, are the page counts of the sections. Each file must state its own
  // count although pagestotal is 5.
  sectionrec s1 = {0, &s2, 2, 0, nullptr};
  pg.sections = &s1;
  drv.separatefiles = true;
  drv.pagestotal = 5;
  // Runs on across both files, as the page sequence does: the first page of b.ps is "%%Page: 3 3"
  // with "3 2 bop".
  int count = 0;
  for (const char* f : {"a.ps", "b.ps"}) {
    drv.outputname = poolstring((dir() + "/" + f).c_str());
    startdocument();
    writesetup();
    for (int i = 0; i < (f[0] == 'a' ? 2 : 3); i++) {
      pg.count0 = ++count;
      openpage();
      closepage();
    }
    finishdocument();
  }
  std::string a = result("a.ps"), b = result("b.ps");
  EXPECT_NE(a.find("%%Pages: 2\n"), std::string::npos) << a;
  EXPECT_NE(b.find("%%Pages: 3\n"), std::string::npos) << b;
  EXPECT_NE(b.find("%%Page: 3 3\n3 2 bop"), std::string::npos);
  EXPECT_NE(b.find("%%BeginProcSet: tex.pro\n"), std::string::npos);
  EXPECT_NE(b.find("%%EndSetup\n"), std::string::npos);  // each file has its own setup

  // -C 3 on a one-section document: the section makes the copies itself.
  resetoutput();
  drv.separatefiles = false;
  drv.pagestotal = 2;  // as planned, without the section's copies
  // The header must count 2 planned pages times 3 copies, which is 6. No page needs to be written
  // for this.
  drv.secrepeat = 3;
  drv.outputname = poolstring((dir() + "/c.ps").c_str());
  onesection(0);
  EXPECT_NE(result("c.ps").find("%%Pages: 6\n"), std::string::npos);
}

// No bounding box is worked out before the header is written, so the request for EPSF falls back
// to an ordinary header with the page count and the whole letter sheet as its box. That gives a
// warning and is not fatal.
TEST_F(documenttest, EpsfWantedButNoBox) {
  drv.wantepsf = true;
  drv.pagestotal = 2;
  drv.skipheaders = true;
  onesection(0);
  std::string r = result();
  EXPECT_EQ(r.substr(0, r.find("%%EndComments")),
            "%!PS-Adobe-2.0\n%%Creator: zarvo 5.495\n%%Title: doc.dvi\n%%Pages: 2\n"
            "%%PageOrder: Ascend\n%%BoundingBox: 0 0 612 792\n");
  EXPECT_EQ(errtext(), "zarvo: We tried, but couldn't make it EPSF.\n");
}

TEST_F(documenttest, LandscapeSetupAndTrailerOptions) {
  paperrec a4 = {nullptr, a4w, a4h, "a4", "\na4"};
  out.paperlist = &a4;
  // The sides match the a4 entry when exchanged. The entry keeps its upright size, so the box
  // stays 0 0 596 842, and the turn is left to @landscape in the setup.
  drv.paperwidth = a4h;  // -T with the sides exchanged
  drv.paperheight = a4w;
  drv.handfeed = true;
  // These copies are made by the printer through "3 @copies", so %%Pages stays 1, unlike the
  // copies that secrepeat asks for.
  drv.copies = 3;
  drv.vres = 600;
  // The save comes before the prologue and the restore after the end hook, so the pair encloses
  // everything between. The control-D of sendctrld is the very last byte, after %%EOF.
  drv.safetysave = true;
  drv.sendctrld = true;
  drv.skipheaders = true;
  drv.pagestotal = 1;
  onesection(0);
  EXPECT_TRUE(drv.landscape);
  EXPECT_EQ(result(),
            "%!PS-Adobe-2.0\n%%Creator: zarvo 5.495\n%%Title: doc.dvi\n%%Pages: 1\n"
            "%%PageOrder: Ascend\n"
            "%%Orientation: Landscape\n%%BoundingBox: 0 0 596 842\n"
            "%%EndComments\n"
            "%ZARVOCommandLine: zarvo doc\n%ZARVOSource:  TeX output\n"
            "/SafetyEnclosure save def\n"
            "TeXDict begin @start end\n"
            "%%EndProlog\n%%BeginSetup\n%%Feature: *Resolution 300x600dpi\n"
            "%%Feature: *ManualFeed True\n"
            "TeXDict begin\na4\n@manualfeed @landscape 3 @copies\n"
            "%%EndSetup\n"
            "%%Trailer\nend\n"
            "userdict /end-hook known{end-hook}if\n"
            "SafetyEnclosure restore\n%%EOF\n\x04");
}

TEST_F(documenttest, DocumentFontsWrapAt62And75) {
  // Numbering from 10 keeps each name at 11 characters, 12 with its blank. On the first line five
  // names take 60 columns after the keyword, and a sixth would make 72, past 62. On a "%%+" line
  // six names give 3 + 72 = 75, which just fits. So 12 names split into 5, 6 and 1.
  for (int i = 0; i < 12; i++) addname(("FontName-" + std::to_string(10 + i)).c_str(), &out.documentfonts);
  drv.skipheaders = true;
  onesection(0);
  std::string r = result();
  size_t p = r.find("%%DocumentFonts:");
  ASSERT_NE(p, std::string::npos);
  EXPECT_EQ(r.substr(p, r.find("%%EndComments") - p),
            "%%DocumentFonts: FontName-10 FontName-11 FontName-12 FontName-13 FontName-14\n"
            "%%+ FontName-15 FontName-16 FontName-17 FontName-18 FontName-19 FontName-20\n"
            "%%+ FontName-21\n");
}

TEST_F(documenttest, OutputOpenFailuresAreFatal) {
  struct {
    const char* name;
    const char* text;
  } cases[] = {{"|lpr", "zarvo: ! can't open output pipe\n"},
               {"!lpr", "zarvo: ! can't open output pipe\n"},
               {"/nonexistent-dir/x.ps",
                "zarvo: ! couldn't open PostScript file (/nonexistent-dir/x.ps: No such file or "
                "directory)\n"}};
  for (auto& c : cases) {
    // The error text grows from case to case; the mark cuts out what this one adds.
    size_t before = errtext().size();
    drv.outputname = c.name;
    EXPECT_EQ(exitstatus([] { startdocument(); }), 1) << c.name;
    EXPECT_EQ(errtext().substr(before), c.text);
    // A failed open must leave no output file behind in drv, as there is no document for the fatal
    // message to finish.
    EXPECT_EQ(drv.outfile, nullptr);
  }
}

TEST_F(documenttest, FatalMessageFinishesTheOpenDocument) {
  drv.skipheaders = true;
  drv.pagestotal = 1;
  startdocument();
  pg.count0 = 7;
  openpage();
  // Leaves a string begun but not written. The expected end has neither this character nor an eop:
  // the fatal message closes the file with the end hook and %%EOF and does not complete the page.
  addstringchar('x');
  EXPECT_EQ(exitstatus([] { message("! Bad DVI file"); }), 1);
  EXPECT_EQ(drv.outfile, nullptr);
  std::string r = result();
  EXPECT_EQ(r.substr(r.find("%%Page:")),
            "%%Page: 7 1\n7 0 bop\nuserdict /end-hook known{end-hook}if\n%%EOF\n");
}

// A document this small stays in the output buffer until the end, so the failure shows up when the
// document is finished. It is recorded in drv.exitstatus instead of ending the process there.
TEST_F(documenttest, DiskFullEndsWithStatus1) {
  drv.outputname = "/dev/full";
  drv.skipheaders = true;
  drv.pagestotal = 1;
  onesection(1);
  EXPECT_EQ(errtext(), diskfull);
  EXPECT_EQ(drv.exitstatus, 1);
  EXPECT_TRUE(out.writeerror);
  EXPECT_EQ(drv.outfile, nullptr);
}

// A document larger than the output buffer fails in the middle, at a block
// write; the end of the document still reports it.
TEST_F(documenttest, DiskFullInTheMiddleOfTheDocument) {
  drv.outputname = "/dev/full";
  drv.skipheaders = true;
  drv.pagestotal = 1;
  startdocument();
  // Even at one character for each byte this is twice the buffer, so a block must be written
  // before the document ends.
  std::vector<uint8_t> bytes(2 * outbuffersize);
  emithex(bytes.data(), static_cast<int32_t>(bytes.size()));
  // The failure is noted silently at the block write; finishdocument() gives the one message and
  // sets the status.
  EXPECT_TRUE(out.writefailed);
  EXPECT_EQ(errtext(), "");
  finishdocument();
  EXPECT_EQ(errtext(), diskfull);
  EXPECT_EQ(drv.exitstatus, 1);
}

// Paper selection

TEST_F(documenttest, PaperHelpers) {
  // 100 big points are exactly 6578176 scaled points. The result is rounded up, but one scaled
  // point of excess is forgiven: 6578177 still gives 100 and 6578178 gives 101. That keeps
  // letterh, which was itself rounded up, at 792. Below zero the rounding goes towards zero, so
  // -6578176 gives -99.
  struct {
    int32_t sp;
    int16_t bp;
  } conv[] = {{letterw, 612}, {letterh, 792}, {a4w, 596}, {a4h, 842}, {0, 0},
              {6578176, 100}, {6578177, 100}, {6578178, 101}, {-6578176, -99}};
  for (auto& c : conv) EXPECT_EQ(sptobp(c.sp), c.bp) << c.sp;
  // The limit is a quarter of an inch, 1184071.68 rounded up, and counts as near itself.
  EXPECT_TRUE(nearsize(1184072));
  EXPECT_TRUE(nearsize(-1184072));
  EXPECT_FALSE(nearsize(1184073));
  EXPECT_FALSE(nearsize(-1184073));
  // The negative of INT32_MIN does not fit in 32 bits, so a plain absolute value would not do.
  EXPECT_FALSE(nearsize(INT32_MIN));
  EXPECT_TRUE(namesequal("A4", "a4"));
  EXPECT_TRUE(namesequal("Letter", "lETTER"));
  EXPECT_FALSE(namesequal("a4", "a4x"));
  EXPECT_FALSE(namesequal("\xc4", "\xe4"));  // only A to Z fold
}

TEST_F(documenttest, PaperCodeLines) {
  // With true the lines marked "!" are written, without the mark and the blanks after it; with
  // false, the others. The "|" shows which call wrote what, and the empty and null codes at the
  // end must add nothing.
  const char* code = "\n! %%DocumentPaperSizes: a4\nsetup1\n!   %%Other\nsetup2";
  captureoutput();
  writepapercode(code, true);
  outstring("|");
  writepapercode(code, false);
  writepapercode("", false);
  writepapercode(nullptr, true);
  EXPECT_EQ(output(), "%%DocumentPaperSizes: a4\n%%Other\n|setup1\nsetup2\n");
}

// One call of selectpaper(): what the user asked for, the paper list it finds, and the state and
// message it must leave.
struct papercase {
  const char* what;
  const char* papername;
  // The size asked for, in scaled points; both 0 means that none was given.
  int32_t pw, ph;
  // withany ends the list with an entry of size 0 by 0 that takes on the size asked for; emptylist
  // leaves no list at all.
  bool landscape, cropmarks, wantepsf, withany, emptylist;
  // expected
  const char* chosen;   // name of the chosen entry (letter for the default)
  int32_t cw, ch;       // its size afterwards
  int32_t epw, eph;     // paperwidth and paperheight afterwards
  bool elandscape;
  const char* warning;  // "" for none
};

TEST_F(documenttest, PaperSelection) {
  // Half an inch, which crop marks add to each dimension of the default letter size.
  const int32_t half = 2368143;
  // A named paper is judged more strictly than a size search. Letter is 1100161 scaled points
  // wider than A4, which nearsize() would accept, yet asking for "a4" with letter's size warns; an
  // excess of 5 does not. Where a paper is too narrow but also too tall, as here, the warning is
  // the one for too small.
  papercase cases[] = {
      {"name, last of two wins", "A4", 0, 0, false, false, false, false, false, "a4#2", a4w, a4h,
       a4w, a4h, false, ""},
      {"unknown name", "b5", 0, 0, false, false, false, false, false, "a4", a4w, a4h, a4w, a4h,
       false, "no match for papersize"},
      {"size exchanged gives landscape", nullptr, a4h, a4w, false, false, false, false, false,
       "a4", a4w, a4h, a4h, a4w, true, ""},
      {"near size", nullptr, letterw + 1000000, letterh - 1000000, true, false, false, false,
       false, "letter", letterw, letterh, letterw + 1000000, letterh - 1000000, false, ""},
      {"any size entry", nullptr, 5 * inch, 5 * inch, false, false, false, true, false, "any",
       5 * inch, 5 * inch, 5 * inch, 5 * inch, false, ""},
      {"no match uses first entry", nullptr, 10 * inch, 5 * inch, false, false, false, false,
       false, "a4", 5 * inch, 10 * inch, 10 * inch, 5 * inch, true,
       "no match for special paper size found; using default"},
      {"crop marks without size", nullptr, 0, 0, false, true, false, true, false, "any",
       letterw + half, letterh + half, letterw + half, letterh + half, false,
       "warning: -k crop marks wanted, but no paper size specified; using default"},
      {"named paper too small", "a4", letterw, letterh, false, false, false, false, false, "a4#2",
       a4w, a4h, letterw, letterh, false, "warning: -t selected paper may be too small"},
      {"named paper too large", "legal", letterw, letterh, false, false, false, false, false,
       "legal", letterw, legalh, letterw, letterh, false,
       "note: -t selected paper may be too large"},
      {"named paper fits", "letter", letterw + 5, letterh, false, false, false, false, false,
       "letter", letterw, letterh, letterw + 5, letterh, false, ""},
      {"epsf takes letter", "a4", 0, 0, false, false, true, false, false, "letter", letterw,
       letterh, letterw, letterh, false, ""},
      {"nothing configured", nullptr, 0, 0, false, false, false, false, true, "letter", letterw,
       letterh, letterw, letterh, false, ""},
      {"landscape by name", "a4", 0, 0, true, false, false, false, false, "a4#2", a4w, a4h, a4h,
       a4w, true, ""},
      // the size comparisons wrap in 32 bits instead of overflowing
      {"named paper, extreme size", "a4", INT32_MIN + 1, letterh, false, false, false, false,
       false, "a4#2", a4w, a4h, INT32_MIN + 1, letterh, false,
       "note: -t selected paper may be too large"},
  };
  // Gives the crop mark case a header file to find when selectpaper() queues it.
  put("crop.pro", "% crop marks\n");
  for (auto& c : cases) {
    paperrec any = {nullptr, 0, 0, "any", ""};
    // The code "#2" tells this second a4 entry from the first. The entries are built anew for each
    // case, since the chosen one may end with another size, and from the tail up because each
    // needs the address of its successor.
    paperrec a4b = {c.withany ? &any : nullptr, a4w, a4h, "a4", "#2"};
    paperrec legal = {&a4b, letterw, legalh, "legal", ""};
    paperrec letter = {&legal, letterw, letterh, "letter", ""};
    paperrec a4 = {&letter, a4w, a4h, "a4", ""};
    resetoutput();
    // The crop mark case gets the "any" entry as its whole list; the others start at a4, which is
    // therefore the fallback when no size matches.
    out.paperlist = c.emptylist ? nullptr : c.withany && c.cropmarks ? &any : &a4;
    drv.papername = c.papername;
    drv.paperwidth = c.pw;
    drv.paperheight = c.ph;
    drv.landscape = c.landscape;
    drv.cropmarks = c.cropmarks;
    drv.wantepsf = c.wantepsf;
    size_t before = errtext().size();
    selectpaper();
    ASSERT_NE(out.chosenpaper, nullptr) << c.what;
    std::string name = out.chosenpaper->name;
    // Makes "a4" and "a4#2" distinct names; the test for null lets an entry without code pass.
    if (out.chosenpaper->code && *out.chosenpaper->code) name += out.chosenpaper->code;
    EXPECT_EQ(name, c.chosen) << c.what;
    EXPECT_EQ(out.chosenpaper->width, c.cw) << c.what;
    EXPECT_EQ(out.chosenpaper->height, c.ch) << c.what;
    EXPECT_EQ(drv.paperwidth, c.epw) << c.what;
    EXPECT_EQ(drv.paperheight, c.eph) << c.what;
    EXPECT_EQ(drv.landscape, c.elandscape) << c.what;
    std::string w = errtext().substr(before);
    // Compares all of the new error text, so a second or unexpected message fails the case too.
    EXPECT_EQ(w, *c.warning ? std::string("zarvo: ") + c.warning + "\n" : "") << c.what;
    if (c.cropmarks) {
      EXPECT_STREQ(out.headerlist.head ? out.headerlist.head->name : "", "crop.pro");
    }
  }
}

}  // namespace

namespace {

// The whole program, not only the trailer, must report the failed write.
TEST(documentrun, DiskFullRunExitsWithStatus1) {
  // Working on a copy of the sample keeps the output out of the source tree.
  std::string dir = maketempdir();
  writefile(dir + "/sample.dvi", readfile(ZARVO_SOURCE_DIR "/sample/sample.dvi"));
  // The same run with an ordinary output file must succeed first, so that the failure below can be
  // put down to the destination.
  runresult ok = runzarvo({"-q", "sample.dvi", "-o", "out.ps"}, dir);
  ASSERT_EQ(ok.status, 0) << ok.err;
  runresult full = runzarvo({"-q", "sample.dvi", "-o", "/dev/full"}, dir);
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find(diskfull),
            std::string::npos)
      << full.err;
}

}  // namespace
