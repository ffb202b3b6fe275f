// The whole program as a process: prompt, usage, exit statuses, the order of
// the start-up steps.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "testutil.h"

namespace {

// Compared as a whole, blanks and line ends included, so a change to the program's help text has
// to be made here too.
const std::string usage =
    "     Usage: zarvo [options] filename[.dvi]\n"
    " a*  Conserve memory, not time      x # Override dvi magnification\n"
    " b # Page copies, for posters e.g.  y # Multiply by dvi magnification\n"
    " c # Uncollated copies              C # Collated copies\n"
    " d # Debugging                      D # Resolution\n"
    " e # Maxdrift value                 E*  Try to create EPSF\n"
    " f*  Run as filter                  F*  Send control-D at end\n"
    " h f Add header file                K*  Pull comments from inclusions\n"
    " i*  Separate file per section      M*  Don't make fonts\n"
    " j*  Subset Type 1 fonts            N*  No structured comments\n"
    " k*  Print crop marks               O c Set/change paper offset\n"
    " l # Last page                      P s Load config.$s\n"
    " m*  Manual feed                    R   Run securely\n"
    " n # Maximum number of pages        S # Max section size in pages\n"
    " o f Output file                    T c Specify desired page size\n"
    " p # First page                     U*  Disable string param trick\n"
    " q*  Run quietly                    X # Horizontal resolution\n"
    " r*  Reverse order of pages         Y # Vertical resolution\n"
    " s*  Enclose output in save/restore Z*  Compress bitmap fonts\n"
    " t s Paper format\n"
    "     # = number   f = file   s = string  * = suffix, `0' to turn off\n"
    "     c = comma-separated dimension pair (e.g., 3.2in,-32.1cm)\n";
const std::string banner = "This is zarvo 5.495\n";

// A home directory without zarvo.ini, so the user's own file does not count.
std::vector<std::string> cleanenv() {
  // Made on the first call and shared by the later ones in this process, so tests must not put a
  // zarvo.ini into it. Those that need one make a home of their own.
  static std::string home = maketempdir();
  return {"HOME=" + home, "PRINTER=", "TEXCONFIG=", "ZARVOHEADERS=", "TEXINPUTS="};
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(program, noargumentsandanemptyanswer) {
  // Usage comes before the prompt. The empty answer then names no file, so the banner is followed
  // by usage a second time. The prompt goes to standard output and the rest to standard error.
  runresult r = runzarvo({}, maketempdir(), cleanenv(), "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Options: ");
  EXPECT_EQ(r.err, usage + banner + usage);
}

TEST(program, questionmarkprintsusageandgoeson) {
  // The option prints banner and usage on the spot. Start-up then goes on with its own banner, and
  // with usage again because no file was named.
  runresult r = runzarvo({"-?"}, maketempdir(), cleanenv());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner + usage + banner + usage);
  // -q suppresses the start-up banner but not the one that -? prints itself.
  r = runzarvo({"-q", "-?"}, maketempdir(), cleanenv());
  EXPECT_EQ(r.err, banner + usage + usage);
}

TEST(program, answeratthepromptistheargumentlist) {
  std::string dir = maketempdir();
  // Tabs and runs of blanks both separate arguments. Options in the answer work as on the command
  // line: -q removes the banner and -d2 prints the line of file names.
  runresult r = runzarvo({}, dir, cleanenv(), "-q\t-d2  nofile\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Options: ");
  EXPECT_TRUE(has(r.err, "input file nofile.dvi output file nofile.ps swmem "));
  EXPECT_TRUE(has(r.err, "zarvo: ! DVI file can't be opened (nofile.dvi: No such file or directory).\n"));
  EXPECT_FALSE(has(r.err, banner));

  // At most 30 arguments: a second file name as the 31st is not seen.
  struct {
    int quiet;
    bool twonames;
  } limits[] = {{28, true}, {29, false}};
  // With 28 times -q the names a and b are arguments 29 and 30, and both count. With 29 the b is
  // the 31st and is dropped.
  for (const auto& l : limits) {
    std::string line;
    for (int i = 0; i < l.quiet; ++i) line += "-q ";
    line += "a b\n";
    r = runzarvo({}, dir, cleanenv(), line);
    // Both rows end with 1, the second because a.dvi does not exist, so the message has to tell
    // them apart.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(has(r.err, "! Two input file names specified."), l.twonames) << l.quiet;
  }
  // At most 256 characters of the answer are read.
  struct {
    int blanks;
    bool twonames;
  } lengths[] = {{254, true}, {255, false}};
  // One letter and 254 blanks put b at position 256, the last one read. One blank more moves it to
  // 257.
  for (const auto& l : lengths) {
    r = runzarvo({}, dir, cleanenv(), "a" + std::string(l.blanks, ' ') + "b\n");
    EXPECT_EQ(has(r.err, "! Two input file names specified."), l.twonames) << l.blanks;
  }
}

TEST(program, exitstatusofoptionerrorsandmissingfiles) {
  // In the last row x.dvi is missing as well, yet the header is what gets reported: headers are
  // looked up before the DVI file is opened.
  struct {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{"-d"}, "zarvo: ! Bad debug option (-d).\n"},
      {{"x", "-w"}, "zarvo: ! Bad option, not one of acdefhiklmnopqrstxCDEFKMNOPSTUXYZ?\n"},
      {{"-q", "missing"}, "zarvo: ! DVI file can't be opened (missing.dvi: No such file or directory).\n"},
      {{"-q", "-h", "nosuch.pro", "x"},
       "zarvo: ! Couldn't find header file nosuch.pro (along .;c:\\emtex\\ps: No such file or directory)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    runresult r = runzarvo(c.args, maketempdir(), cleanenv());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, c.text)) << r.err;
  }
}

TEST(program, earlydebugtracesconfigurationreading) {
  std::string dir = maketempdir();
  // The mask has to be known before config.ps is looked for, or its failed opening would leave no
  // trace. A missing config.ps does not stop the run.
  runresult r = runzarvo({"-d64", "-q", "nofile"}, dir, cleanenv());
  EXPECT_TRUE(has(r.err, "<.\\config.ps(r)> failed\n")) << r.err;
  // Only a first argument is read early.
  r = runzarvo({"-q", "-d64", "nofile"}, dir, cleanenv());
  EXPECT_FALSE(has(r.err, "config.ps")) << r.err;
  EXPECT_TRUE(has(r.err, "<nofile.dvi(rb)> failed\n")) << r.err;
}

TEST(program, outputnames) {
  // A lone - after -o is taken as the name, while -q in that place is an option and leaves the
  // default p.ps. -f clears a name given before it, hence the two blanks, but not one given after
  // it.
  struct {
    std::vector<std::string> args;
    const char* dump;
  } cases[] = {
      {{"dir.x/file"}, "input file dir.x/file.dvi output file dir.x/file.ps "},
      {{"-o-", "p.dvi"}, "input file p.dvi output file - "},
      {{"-o", "-", "p.dvi"}, "input file p.dvi output file - "},
      {{"-o", "-q", "p"}, "input file p.dvi output file p.ps "},
      {{"-o", "out.ps", "p"}, "input file p.dvi output file out.ps "},
      {{"-ox.ps", "-f", "p"}, "input file p.dvi output file  "},
      {{"-f", "-o", "x.ps", "p.b.c"}, "input file p.b.c output file x.ps "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dump);
    // -d2 prints the line that is checked. It comes before the DVI file is opened, so none of the
    // named files has to exist.
    std::vector<std::string> args = {"-d2", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    runresult r = runzarvo(args, maketempdir(), cleanenv());
    EXPECT_TRUE(has(r.err, c.dump)) << r.err;
  }
}

TEST(program, configurationorder) {
  // config.ps, then zarvo.ini, then the options, then the PRINTER file.
  std::string dir = maketempdir(), home = maketempdir();
  // Both files carry a W line and the message of the later one is printed, which shows the order
  // in which they were read.
  writefile(dir + "/config.ps", "W from config.ps\nD 400\n");
  writefile(home + "/zarvo.ini", "W from zarvo.ini\n");
  writefile(dir + "/config.lp", "m 99000\n");
  // PRINTER has to stay the second entry, because env[1] is replaced further down.
  std::vector<std::string> env = {"HOME=" + home, "PRINTER=lp", "TEXCONFIG=", "ZARVOHEADERS=",
                                  "TEXINPUTS="};
  runresult r = runzarvo({"-d2", "-q", "-D300", "p"}, dir, env);
  // The 99000 stands in config.lp alone, so it proves that the PRINTER file was read.
  EXPECT_TRUE(has(r.err, "output file p.ps swmem 99000\n")) << r.err;
  EXPECT_TRUE(has(r.err, "zarvo: from zarvo.ini\n")) << r.err;
  EXPECT_FALSE(has(r.err, "from config.ps"));
  // -o (and -P, -f) stop the PRINTER variable from being consulted.
  r = runzarvo({"-d2", "-q", "-o", "x.ps", "p"}, dir, env);
  // 180000 is the memory size when config.lp is left out, as no other file here has an m line.
  EXPECT_TRUE(has(r.err, "swmem 180000\n")) << r.err;
  // An unknown PRINTER is silent; an unknown -P is fatal.
  env[1] = "PRINTER=nosuch";
  r = runzarvo({"-q", "p"}, dir, env);
  EXPECT_FALSE(has(r.err, "no such printer"));
  // A -P printer whose file clears "I" still keeps PRINTER out: its file is read once.
  writefile(dir + "/config.lj", "I0\nE hello\n");
  r = runzarvo({"-q", "-P", "lj", "p"}, dir, env);
  // The E line leaves one system() message for each reading of config.lj, so counting the messages
  // counts the readings.
  size_t first = r.err.find("system(\" hello\");");
  // This has to stop the test: npos + 1 wraps to 0, and the search below would start again from
  // the beginning.
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("system(\" hello\");", first + 1), std::string::npos) << r.err;
  r = runzarvo({"-q", "-P", "nosuch", "p"}, dir, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "zarvo: ! no such printer (can't find corresponding config file)\n"));
}

TEST(program, headerpathfromtheenvironmentservesminush) {
  std::string dir = maketempdir(), hdr = maketempdir();
  writefile(hdr + "/extra.pro", "%!\n");
  std::vector<std::string> env = cleanenv();
  env.push_back("ZARVOHEADERS=" + hdr + ";");
  // -d16 reports each header as it is added. The DVI file may be missing, since headers are dealt
  // with before it is opened.
  runresult r = runzarvo({"-q", "-d16", "-h", "extra.pro", "nofile"}, dir, env);
  EXPECT_TRUE(has(r.err, "Adding header file \"extra.pro\" 3\n")) << r.err;
  // A header from -h goes in ahead of tex.pro.
  EXPECT_LT(r.err.find("\"extra.pro\""), r.err.find("\"tex.pro\""));
  EXPECT_TRUE(has(r.err, "! DVI file can't be opened (nofile.dvi: "));
}

// With -i the number goes after the last "." of the name's last component,
// so that sections land in the folder the name gives and nowhere else.
TEST(program, sectionfilesgowheretheoutputnamesays) {
  // The output name is relative to the work folder in which the program runs, while the expected
  // files are relative to the folder above it. That is how ../out/doc becomes out/doc001. A
  // backslash separates folders like a slash, and the dot in out.d is not taken for an extension.
  struct {
    const char* output;
    std::vector<std::string> files;   // made under the case's folder, besides work/s.dvi
  } cases[] = {
      {"../out/doc", {"out/doc001", "out/doc002"}},
      {"out.d/doc.ps", {"work/out.d/doc.001", "work/out.d/doc.002"}},
      {"out.d/doc", {"work/out.d/doc001", "work/out.d/doc002"}},
      {"out.d\\doc", {"work/out.d/doc001", "work/out.d/doc002"}},
      {"doc.ps", {"work/doc.001", "work/doc.002"}},
      {"doc", {"work/doc001", "work/doc002"}},
  };
  dvibuilder b;
  b.pre();
  // Two pages with a small rule on each. With -S 1 a section holds one page, so every case gives
  // two files.
  for (int k = 1; k <= 2; ++k) {
    b.bop(k);
    b.putrule(65536, 65536);
    b.eop();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    std::string top = maketempdir();
    // Both target folders exist in every case, so a section that lands in the wrong one shows up
    // in the listing below.
    ASSERT_EQ(runshell("mkdir -p '" + top + "/work/out.d' '" + top + "/out'").status, 0);
    ASSERT_TRUE(b.save(top + "/work/s.dvi"));
    runresult r = runzarvo({"-q", "-i", "-S", "1", "-o", c.output, "s"}, top + "/work", cleanenv());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> made;
    // Everything below top is listed, not just the expected names, so a stray file fails the
    // comparison too.
    for (const auto& e : std::filesystem::recursive_directory_iterator(top))
      if (e.is_regular_file()) made.push_back(std::filesystem::relative(e.path(), top).string());
    // A directory walk has no fixed order, so both lists are sorted before they are compared.
    std::sort(made.begin(), made.end());
    std::vector<std::string> want = c.files;
    // The input file lies in the same tree and belongs to the listing.
    want.push_back("work/s.dvi");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(made, want);
    for (const std::string& f : c.files)
      EXPECT_EQ(readfile(top + "/" + f).substr(0, 14), "%!PS-Adobe-2.0") << f;
  }
}

// Headers go into the document in the order in which the command line and
// the configuration files name them, -P printers and PRINTER included; the
// prologues of the sample's colour specials follow.
TEST(program, headersfollowtheorderoftheoptionsandconfigurationfiles) {
  // hb.pro is named in config.pp alone, so its place in the output shows when the printer file was
  // read: where -P stands, or after all options when it comes from PRINTER. Every row needs at
  // least two arguments, because args[1] labels the trace.
  struct {
    const char* configps;   // config.ps
    std::vector<std::string> args;
    bool printerenv;        // PRINTER=pp
    std::vector<std::string> order;
  } cases[] = {
      {"", {"-h", "ha.pro", "-P", "pp"}, false,
       {"ha.pro", "hb.pro", "tex.pro", "special.pro", "color.pro"}},
      {"", {"-h", "ha.pro"}, true, {"ha.pro", "hb.pro", "tex.pro", "special.pro", "color.pro"}},
      {"h h0.pro\n", {"-h", "ha.pro", "-P", "pp", "-h", "hc.pro"}, false,
       {"h0.pro", "ha.pro", "hb.pro", "hc.pro", "tex.pro", "special.pro", "color.pro"}},
      // A name already in the list keeps its first place.
      {"", {"-P", "pp", "-h", "hc.pro", "-h", "hb.pro", "-h", "ha.pro"}, false,
       {"hb.pro", "hc.pro", "ha.pro", "tex.pro", "special.pro", "color.pro"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::string dir = maketempdir();
    writefile(dir + "/s.dvi", readfile(ZARVO_SOURCE_DIR "/sample/sample.dvi"));
    // Each header is one comment line, enough to be included without changing what the document
    // does.
    for (const char* h : {"h0.pro", "ha.pro", "hb.pro", "hc.pro"})
      writefile(dir + "/" + h, std::string("% ") + h + "\n");
    writefile(dir + "/config.ps", c.configps);
    writefile(dir + "/config.pp", "h hb.pro\n");
    std::vector<std::string> env = cleanenv();
    // cleanenv() already has an entry for this name, so the test relies on the later one winning.
    // The same holds for PRINTER below.
    env.push_back("TEXCONFIG=" + dir);
    if (c.printerenv) env.push_back("PRINTER=pp");
    // No -o: it would keep PRINTER from being consulted.
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("s");
    runresult r = runzarvo(args, dir, env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string ps = readfile(dir + "/s.ps");
    std::vector<std::string> order;
    const std::string mark = "%%BeginProcSet: ";
    // The name runs from the end of the mark to the line end. The mark has 16 characters, so for
    // ha.pro the newline lies 22 after the start and 22 - 16 = 6 characters are taken.
    for (size_t at = ps.find(mark); at != std::string::npos; at = ps.find(mark, at + 1))
      order.push_back(ps.substr(at + mark.size(), ps.find('\n', at) - at - mark.size()));
    EXPECT_EQ(order, c.order);
  }
}

// Header names spelled the POSIX way, and DOS names in another letter case,
// from the command line and from configuration lines.
TEST(program, headerspellings) {
  // The header folder is neither the working folder nor on a header path set here, so the
  // spelled-out name itself has to lead to the file.
  std::string dir = maketempdir(), hdr = maketempdir();
  ASSERT_EQ(runshell("mkdir '" + hdr + "/sub'").status, 0);
  writefile(hdr + "/Abs.pro", "%!\n");
  writefile(hdr + "/sub/Abs.pro", "%!\n");
  // The same absolute folder written with backslashes, for the rows with DOS names.
  std::string dos = hdr;
  for (char& ch : dos)
    if (ch == '/') ch = '\\';
  // The rows with another letter case aim at sub/Abs.pro, whose folder and file name both differ
  // from the spelling used.
  struct {
    const char* name;
    std::string header;
    bool fromconfig;
  } cases[] = {
      {"absolute, POSIX", hdr + "/Abs.pro", false},
      {"absolute, DOS", dos + "\\Abs.pro", false},
      {"absolute, POSIX, in config.ps", hdr + "/Abs.pro", true},
      {"other letter case", hdr + "/SUB/ABS.PRO", false},
      {"other letter case, DOS", dos + "\\SUB\\abs.PRO", false},
      {"other letter case, in config.ps", hdr + "/Sub/abs.pro", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten in every round, so that a header line from an earlier row does not linger.
    writefile(dir + "/config.ps", c.fromconfig ? "h " + c.header + "\n" : "");
    std::vector<std::string> env = cleanenv();
    env.push_back("TEXCONFIG=" + dir);
    std::vector<std::string> args = {"-d16", "-q"};   // -d first: config.ps is traced too
    if (!c.fromconfig) args.insert(args.end(), {"-h", c.header});
    args.push_back("nofile");
    runresult r = runzarvo(args, dir, env);
    // The trace repeats the name as it was spelled, not as it stands on the disk.
    EXPECT_TRUE(has(r.err, "Adding header file \"" + c.header + "\" 3\n")) << r.err;
    // A header that can't be found ends the run, so getting as far as the DVI file proves that
    // this one was found.
    EXPECT_TRUE(has(r.err, "! DVI file can't be opened (nofile.dvi: ")) << r.err;
  }
}

TEST(program, separatefilesneedanoutputname) {
  std::string dir = maketempdir();
  // With a real document in place, the failure can't be put down to a missing DVI file.
  writefile(dir + "/s.dvi", readfile(ZARVO_SOURCE_DIR "/sample/sample.dvi"));
  // -f leaves the output without a name, and -i has nothing to attach its numbers to.
  runresult r = runzarvo({"-q", "-i", "-f", "s"}, dir, cleanenv());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "zarvo: ! need an output file name to specify separate files\n")) << r.err;
}

TEST(program, stopstomakemissingfonts) {
  std::string dir = maketempdir();
  writefile(dir + "/s.dvi", readfile(ZARVO_SOURCE_DIR "/sample/sample.dvi"));
  std::vector<std::string> env = cleanenv();
  // The folder nofonts is never made, so the fonts looked for there are missing and the program
  // has a reason to ask.
  env.push_back("TEXPKS=" + dir + "\\nofonts\\%f.%p");
  // Agreeing ends the program with status 8, which a calling script can tell from the 1 of a fatal
  // error. Declining lets the run finish normally.
  struct {
    const char* answer;
    int status;
  } answers[] = {{"y\n", 8}, {"Yes\n", 8}, {"n\n", 0}, {"", 0}};
  for (const auto& a : answers) {
    SCOPED_TRACE(a.answer);
    runresult r = runzarvo({"-q", "-pj=job.txt", "s"}, dir, env, a.answer);
    EXPECT_EQ(r.status, a.status) << r.err;
    EXPECT_EQ(r.out, "Exit to make missing fonts now (y/n)? ");
    // The job file is written whatever the answer. Its closing brace shows that it was completed
    // even when the program stops early.
    std::string job = readfile(dir + "/job.txt");
    ASSERT_GE(job.size(), 2u);
    EXPECT_EQ(job.substr(job.size() - 2), "}\n");
  }
  // What does not fit into the 256 characters of the "Options: " answer is
  // dropped with its line, not taken as the answer to the next prompt.
  std::string line = "-q -pj=job.txt s";
  // The options take 16 characters and 240 blanks fill the answer to 256, so y is character 257.
  // If it were left in the input it would answer the font prompt and give status 8. The n on the
  // next line gives 0.
  line += std::string(256 - line.size(), ' ') + "y\nn\n";
  runresult r = runzarvo({}, dir, env, line);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Options: Exit to make missing fonts now (y/n)? ");
}

TEST(program, convertsthesampledocument) {
  std::string dir = maketempdir();
  writefile(dir + "/s.dvi", readfile(ZARVO_SOURCE_DIR "/sample/sample.dvi"));
  // Without -o the output takes the name of the input, s.ps. Without -q the banner has to be the
  // first thing on standard error.
  runresult r = runzarvo({"s"}, dir, cleanenv());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.substr(0, banner.size()), banner);
  EXPECT_EQ(r.err.back(), '\n');
  std::string ps = readfile(dir + "/s.ps");
  EXPECT_EQ(ps.substr(0, 14), "%!PS-Adobe-2.0");
  // The failure text shows the end of the output. The size is tested first because subtracting 300
  // from a smaller unsigned number would wrap.
  EXPECT_TRUE(has(ps, "%%Trailer")) << ps.substr(ps.size() > 300 ? ps.size() - 300 : 0);
  // -i writes one numbered file per section.
  r = runzarvo({"-q", "-i", "-o", "part.ps", "s"}, dir, cleanenv());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readfile(dir + "/part.001").substr(0, 14), "%!PS-Adobe-2.0");
}

// A header named in a configuration file counts against the printer memory
// once, whether it comes before or after the memory line: a header of 50000
// bytes and tex.pro (24000) leave 36000 of 110000, room for a section
// beyond the 30000 kept back; 104000 leave none.
TEST(program, configurationheaderischargedonce) {
  // Charged twice, the header would use 100000, and 110000 could not hold tex.pro as well, so the
  // first two rows would fail. Not charged at all, 104000 would leave 80000 and the last two rows
  // would succeed.
  struct {
    const char* config;
    int status;
  } cases[] = {
      {"h big.pro\nm 110000\n", 0},
      {"m 110000\nh big.pro\n", 0},
      {"h big.pro\nm 104000\n", 1},
      {"m 104000\nh big.pro\n", 1},
  };
  std::string dir = maketempdir();
  writefile(dir + "/s.dvi", readfile(ZARVO_SOURCE_DIR "/sample/sample.dvi"));
  // The memory need is taken from the VMusage line, whose second number is the 50000, and not from
  // the size of this short file.
  writefile(dir + "/big.pro", "%!\n%%VMusage: 1 50000\n% a header that says it needs 50000 bytes\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    writefile(dir + "/config.ps", c.config);
    std::vector<std::string> env = cleanenv();
    env.push_back("TEXCONFIG=" + dir);
    runresult r = runzarvo({"-q", "s"}, dir, env);
    EXPECT_EQ(r.status, c.status) << r.err;
    // The message has to appear exactly in the failing rows, so a status of 1 for some other
    // reason does not pass.
    EXPECT_EQ(has(r.err, "! Too little VM in printer"), c.status == 1) << r.err;
  }
}

}  // namespace

// Collated copies past 16 bits: a one-section document makes them itself,
// every one of them, in one section of 40000 pages.
TEST(program, collatedcopiespast16bits) {
  std::string dir = maketempdir();
  dvibuilder b;
  b.pre();
  // The page is numbered 7 to tell the page number from the running count in the output: the last
  // copy reads 7 39999, as the count starts at 0.
  b.bop(7);
  b.putrule(100000, 100000);
  b.eop();
  b.post();
  ASSERT_TRUE(b.save(dir + "/c.dvi"));
  runresult r = runzarvo({"-q", "-C", "40000", "c"}, dir, cleanenv());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string ps = readfile(dir + "/c.ps");
  EXPECT_TRUE(has(ps, "%%Pages: 40000\n"));
  size_t pages = 0;
  // The search starts behind the set-up part, so that a bop in the prologue is not counted as a
  // page. If the end of the set-up were not found, the count would stay 0 and the test would fail.
  for (size_t at = ps.find(" bop ", ps.find("%%EndSetup")); at != std::string::npos; at = ps.find(" bop ", at + 1)) ++pages;
  EXPECT_EQ(pages, 40000u);
  EXPECT_TRUE(has(ps, "\n7 39999 bop ")) << ps.substr(ps.size() - 300);
}
