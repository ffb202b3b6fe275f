/*
 * Drives the option parser inside the test process and reads the outcome from the global run state
 * drv, which the parser, the printer configuration, the section file names and the memory services
 * all share. The options fixture turns a list of strings into an argc/argv pair for
 * parseoptions(). Nothing is cleared between two parses of one test, so later expectations often
 * rest on values set earlier, and restart() is the way back to a fresh state. Fatal messages end
 * the run, so they are exercised through exitstatus(), and their text is read back with errtext().
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/paths.h"
#include "driver/config.h"
#include "driver/driver.h"
#include "testutil.h"

namespace {

class options : public zarvotest {
 protected:
  // The pool is started after the base set-up, the same order that restart() keeps after
  // resetall().
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
  }
  // A clean run state within one test, still capturing diagnostics.
  void restart() {
    // The error stream and the exit hook live in drv, so a reset would drop them. They are carried
    // over by hand to keep errtext() and exitstatus() working for the rest of the test.
    FILE* err = drv.err;
    auto hook = drv.exithook;
    resetall();
    drv.err = err;
    drv.exithook = hook;
    startpool();
  }
  // Parses the arguments after the program name.  Each argument gets a block
  // of exactly its size, so that a sanitizer build sees any read past its end.
  void parse(std::vector<std::string> args) {
    // The list is taken by value, so putting the program name in front leaves a caller's table
    // unchanged.
    args.insert(args.begin(), "zarvo");
    // Just the pointer array starts anew. The blocks of earlier parses stay in store, so a pointer
    // that drv may have kept into an old argument remains valid.
    ptrs.clear();
    for (auto& a : args) {
      store.emplace_back(new char[a.size() + 1]);
      std::memcpy(store.back().get(), a.c_str(), a.size() + 1);
      ptrs.push_back(store.back().get());
    }
    // The closing null stands at argv[argc] and is not counted: parse({"-c3"}) passes argc 2 and
    // three pointers.
    ptrs.push_back(nullptr);
    parseoptions(static_cast<int>(args.size()), ptrs.data());
  }
  // Owns the argument texts for the life of the fixture, while ptrs merely points into them.
  // Growing this vector moves the owners, not the character blocks, so the pointers stay good.
  std::vector<std::unique_ptr<char[]>> store;
  std::vector<char*> ptrs;
};

TEST_F(options, numbersattachedorinthenextargument) {
  // Options act from left to right: -D600 sets both resolutions, then -Y replaces the vertical
  // one, which leaves 600 by 10000.
  parse({"-c3", "-C", "2", "-b", "1000", "-d", "0x", "-e0", "-n", "77", "-S5", "-x", "10",
         "-D600", "-Y", "10000"});
  EXPECT_EQ(drv.copies, 3);
  EXPECT_EQ(drv.docrepeat, 2);
  parse({"-C", "40000"});   // past 16 bits
  EXPECT_EQ(drv.docrepeat, 40000);
  EXPECT_EQ(drv.pagerepeat, 1000);
  EXPECT_EQ(drv.debugmask, 0u);       // "0x": text after the number is ignored
  // One -e value sets both the horizontal and the vertical drift.
  EXPECT_EQ(drv.maxdrifth, 0);
  EXPECT_EQ(drv.maxdriftv, 0);
  EXPECT_EQ(drv.pagelimit, 77);
  EXPECT_EQ(drv.sectionlimit, 5);
  EXPECT_EQ(drv.mag, 10);
  EXPECT_EQ(drv.magmode, 1);
  EXPECT_EQ(drv.hres, 600);
  EXPECT_EQ(drv.vres, 10000);
  // These sit on the limits: 100000 is the largest -y and 10 the smallest resolution, and one step
  // beyond is refused in the errors test. -X leaves the vertical 10000 of the first parse alone.
  parse({"-y100000", "-X10", "-d", "65535"});
  EXPECT_EQ(drv.mag, 100000);
  EXPECT_EQ(drv.magmode, -1);
  EXPECT_EQ(drv.hres, 10);
  EXPECT_EQ(drv.vres, 10000);
  EXPECT_EQ(drv.debugmask, 65535u);
}

TEST_F(options, flagsandtheirsuffix) {
  // A bare letter and the suffix 1 both switch a flag on.
  parse({"-a", "-E1", "-i", "-k", "-K", "-m", "-M", "-N", "-q", "-r", "-s", "-U", "-Z", "-F"});
  EXPECT_TRUE(drv.conservemem && drv.wantepsf && drv.separatefiles && drv.cropmarks &&
              drv.pullcomments && drv.handfeed && drv.nomakefonts && drv.nocomments &&
              drv.silent && drv.reversepages && drv.safetysave && drv.longform &&
              drv.compressfonts && drv.sendctrld);
  // The flags are still on from the first parse, so this shows that the suffix 0 really clears
  // them. -Q0 clears what -q had set.
  parse({"-a0", "-E0", "-i0", "-k0", "-K0", "-m0", "-M0", "-N0", "-Q0", "-r0", "-s0", "-U0",
         "-Z0", "-F0", "-R0", "-j0"});
  EXPECT_FALSE(drv.subsetfonts);
  parse({"-j"});
  EXPECT_TRUE(drv.subsetfonts);
  EXPECT_FALSE(drv.conservemem || drv.wantepsf || drv.separatefiles || drv.cropmarks ||
               drv.pullcomments || drv.handfeed || drv.nomakefonts || drv.nocomments ||
               drv.silent || drv.reversepages || drv.safetysave || drv.longform ||
               drv.compressfonts || drv.sendctrld);
  EXPECT_TRUE(drv.safemode);   // -R has no suffix
}

TEST_F(options, outputfilterandprinter) {
  // The order matters: -o comes after -F and switches the control-D off again.
  parse({"-F", "-o", "out.ps"});
  EXPECT_STREQ(drv.outputname, "out.ps");
  EXPECT_TRUE(drv.noprinterenv);
  EXPECT_FALSE(drv.sendctrld);
  parse({"-o", "-q"});            // a following option is not the name
  EXPECT_STREQ(drv.outputname, "");
  EXPECT_TRUE(drv.silent);
  // -f drops the name a.ps given before it, as well as the control-D of -F. A name given after -f
  // would be kept.
  parse({"-oa.ps", "-F", "-f"});
  EXPECT_TRUE(drv.filtermode);
  EXPECT_STREQ(drv.outputname, "");
  EXPECT_FALSE(drv.sendctrld);
  restart();
  parse({"-oa.ps", "-f0"});       // turned off: the name stays, PRINTER is still ignored
  EXPECT_FALSE(drv.filtermode);
  EXPECT_STREQ(drv.outputname, "a.ps");
  EXPECT_TRUE(drv.noprinterenv);
}

TEST_F(options, pageranges) {
  // The = form selects sequence numbers through one flag, and the plain -l that follows does not
  // clear it. Without a .n part the occurrence stays 0.
  parse({"-p=3", "-l", "5"});
  EXPECT_TRUE(drv.seqnumbers);    // one setting for both
  EXPECT_TRUE(drv.startgiven);
  EXPECT_EQ(drv.startpage, 3);
  EXPECT_EQ(drv.startocc, 0);
  EXPECT_TRUE(drv.endgiven);
  EXPECT_EQ(drv.endpage, 5);
  // Here an argument that starts with a minus sign is taken as the value, unlike after -o. -4.2
  // means page -4, occurrence 2. With j after -p the rest is a job file name, and a leading = is
  // skipped.
  parse({"-p", "-4.2", "-l=7.3", "-pj=job.txt"});
  EXPECT_EQ(drv.startpage, -4);
  EXPECT_EQ(drv.startocc, 2);
  EXPECT_EQ(drv.endpage, 7);
  EXPECT_EQ(drv.endocc, 3);
  EXPECT_STREQ(drv.jobname, "job.txt");
  parse({"-pjother"});
  EXPECT_STREQ(drv.jobname, "other");
}

TEST_F(options, papersizeandlandscape) {
  // Sizes are in scaled points: 65536 to a point, 72.27 points to an inch. Exact arithmetic would
  // give about 15156117.5 for 3.2in, so the expected numbers include the rounding of the
  // conversion and change if its steps are reordered.
  parse({"-t", "landscape", "-T", "3.2in,-32.1cm"});
  EXPECT_EQ(drv.paperwidth, 15156115);
  EXPECT_EQ(drv.paperheight, -59856228);
  EXPECT_FALSE(drv.landscape);
  EXPECT_EQ(errtext(), "zarvo: both landscape and papersize specified; ignoring landscape\n");

  restart();
  // Now the size comes before landscape, and landscape loses again. The offset pair may have a
  // blank after its comma, and 2in is exactly twice the truncated inch: 2 * 4736286 = 9472572.
  parse({"-T8.5in,11in", "-tlandscape", "-t", "a4", "-O", "1in, 2in"});
  EXPECT_FALSE(drv.landscape);
  EXPECT_STREQ(drv.papername, "a4");
  EXPECT_EQ(drv.offsetx, 4736286);
  EXPECT_EQ(drv.offsety, 9472572);
  parse({"-t", "landscape"});     // a size is known only within one command line
  EXPECT_TRUE(drv.landscape);
}

TEST_F(options, dvinameandheaders) {
  // The dot in dir.x belongs to a folder and is no extension, so .dvi is added. -h- is not a
  // header name but sets skipheaders, which is why two headers are expected from three options.
  parse({"dir.x/file", "-h", "my.pro", "-Hb.pro", "-h-"});
  EXPECT_STREQ(drv.dviname, "dir.x/file.dvi");
  EXPECT_STREQ(drv.dvidot, ".dvi");
  EXPECT_EQ(drv.headerargs.size(), 2u);
  EXPECT_STREQ(drv.headerargs[0], "my.pro");
  EXPECT_STREQ(drv.headerargs[1], "b.pro");
  EXPECT_TRUE(drv.skipheaders);
  struct {
    const char* arg;
    const char* name;
    // The text from the last dot of the final name component on. Slash, backslash and colon end a
    // folder or drive part, so d.d\paper has no extension of its own, while a.b.c has .c.
    const char* dot;
  } names[] = {{"paper.dvi", "paper.dvi", ".dvi"},
               {"a.b.c", "a.b.c", ".c"},
               {"c:paper", "c:paper.dvi", ".dvi"},
               {"d.d\\paper", "d.d\\paper.dvi", ".dvi"}};
  for (const auto& n : names) {
    // A name left from the previous round would make the next one a second input file, which is
    // fatal.
    drv.dviname = "";
    parse({n.arg});
    EXPECT_STREQ(drv.dviname, n.name);
    EXPECT_STREQ(drv.dvidot, n.dot);
  }
}

TEST_F(options, errors) {
  // Related options share a message: -X and -Y report as -D, -y as -x, and -l as -p. In the last
  // row 300in is 300 * 4736286 = 1420885800 units, which would still fit in a signed 32-bit
  // number, so the overflow is reported before that limit.
  struct {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{"-bx"}, "! Bad number of page copies option (-b)."},
      {{"-b0"}, "! can only print one to a thousand page copies"},
      {{"-b", "1001"}, "! can only print one to a thousand page copies"},
      {{"-c"}, "! Bad number of copies option (-c)."},
      {{"-Cx"}, "! Bad number of collated copies option (-C)."},
      {{"-C0"}, "! Bad number of collated copies option (-C)."},
      {{"-C", "-3"}, "! Bad number of collated copies option (-C)."},
      {{"-d"}, "! Bad debug option (-d)."},
      {{"-D9"}, "! Bad dpi parameter (-D)."},
      {{"-D10001"}, "! Bad dpi parameter (-D)."},
      {{"-X10001"}, "! Bad dpi parameter (-D)."},
      {{"-Y", "abc"}, "! Bad dpi parameter (-D)."},
      {{"-e-1"}, "! Bad maxdrift option (-e)."},
      {{"-ex"}, "! Bad maxdrift option (-e)."},
      {{"-lx"}, "! Bad last page option (-p)."},
      {{"-n"}, "! Bad number of pages option (-n)."},
      {{"-p=x"}, "! Bad first page option (-p)."},
      {{"-S", "-"}, "! Bad section size arg (-S)."},
      {{"-x9"}, "! Bad magnification parameter (-x)."},
      {{"-y100001"}, "! Bad magnification parameter (-x)."},
      {{"-w"}, "! Bad option, not one of acdefhiklmnopqrstxCDEFKMNOPSTUXYZ?"},
      {{"-"}, "! Bad option, not one of acdefhiklmnopqrstxCDEFKMNOPSTUXYZ?"},
      {{"a", "b"}, "! Two input file names specified."},
      {{"-Pnoprinter"}, "! no such printer (can't find corresponding config file)"},
      {{"-T", "300in,1in"}, "! arithmetic overflow in parameter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Names survive a failed parse, so both are cleared to keep one row from changing the result
    // of the next.
    drv.dviname = "";
    drv.printername = nullptr;
    // The captured text grows over the whole loop. Comparing just the part after this mark also
    // proves that a row prints one message and nothing else.
    size_t before = errtext().size();
    EXPECT_EQ(exitstatus([&] { parse(c.args); }), 1);
    EXPECT_EQ(errtext().substr(before), std::string("zarvo: ") + c.text + "\n");
  }
}

TEST_F(options, printerconfigurationisreadwhereitstands) {
  std::string dir = maketempdir();
  writefile(dir + "/config.lj4", "D 600\nq\n");
  paths.configpath = poolstring(dir.c_str());
  // The file is read at the point where -P stands: 300 by 300 becomes 600 by 600, then -X raises
  // the horizontal value alone to 1200.
  parse({"-D300", "-P", "lj4", "-X", "1200"});
  EXPECT_EQ(drv.hres, 1200);
  EXPECT_EQ(drv.vres, 600);
  EXPECT_TRUE(drv.silent);
  EXPECT_STREQ(drv.printername, "lj4");
  EXPECT_TRUE(drv.noprinterenv);
}

TEST_F(options, sectionfilenames) {
  // The number replaces what follows the last dot, and a name without a dot gets it appended.
  drv.outputname = "doc.ps";
  EXPECT_STREQ(nextsectionfile(), "doc.001");
  EXPECT_STREQ(nextsectionfile(), "doc.002");
  restart();
  drv.outputname = "out/doc";
  EXPECT_STREQ(nextsectionfile(), "out/doc001");
  // Here i is the number each call hands out. The 998 calls use up 2 to 999, so the next name
  // shows that three digits are a minimum width and not a limit.
  for (int i = 2; i < 1000; ++i) nextsectionfile();
  EXPECT_STREQ(nextsectionfile(), "out/doc1000");
  // Numbers keep all their digits: file 10000 does not overwrite file 1000.
  for (int i = 1001; i < 10000; ++i) nextsectionfile();
  EXPECT_STREQ(nextsectionfile(), "out/doc10000");
  // The last number lies one past the signed 16-bit range.
  for (int i = 10001; i < 32768; ++i) nextsectionfile();
  EXPECT_STREQ(nextsectionfile(), "out/doc32768");
  // Clearing sectionname makes the new output name count without a restart. A name that starts
  // with ! comes back unchanged, with no number.
  drv.sectionname = nullptr;
  drv.outputname = "!lpr";
  EXPECT_STREQ(nextsectionfile(), "!lpr");
}

TEST_F(options, sectionfileneedsaname) {
  drv.outputname = "";
  EXPECT_EQ(exitstatus([] { nextsectionfile(); }), 1);
  EXPECT_EQ(errtext(), "zarvo: ! need an output file name to specify separate files\n");
}

// Unlike options, this fixture does not start the pool. A test that needs it calls startpool()
// itself.
class services : public zarvotest {};

TEST_F(services, messagesmemoryandpool) {
  // A leading ! decides the outcome: without it message() prints and returns, with it the run ends
  // with status 1.
  message("just a warning");
  EXPECT_EQ(errtext(), "zarvo: just a warning\n");
  EXPECT_EQ(exitstatus([] { message("! stop"); }), 1);

  drv.debugmask = 128;
  size_t before = errtext().size();
  // 65500 bytes is the largest request granted. One byte more is fatal, and it is refused before
  // the trace line, since no "Alloc 65501" shows up.
  EXPECT_NE(getmem(65500), nullptr);
  EXPECT_EQ(errtext().substr(before), "Alloc 65500\n");
  EXPECT_EQ(drv.allocated, 65500);
  before = errtext().size();
  EXPECT_EQ(exitstatus([] { getmem(65501); }), 1);
  EXPECT_EQ(errtext().substr(before), "zarvo: ! can't allocate more than 64K!\n");

  startpool();
  EXPECT_EQ(poolstring(nullptr), nullptr);
  // 24797 characters take 24798 bytes with the terminator and still go into the first block.
  std::string fits(24797, 'x');   // with its terminator it stays below the limit
  char* first = poolstring(fits.c_str());
  EXPECT_STREQ(first, fits.c_str());
  EXPECT_EQ(drv.poolblocks, 1);
  // A string that does not fit goes into a new block, at least as large as
  // the first; the strings handed out stay where they are.
  char* second = poolstring("more");
  EXPECT_EQ(drv.poolblocks, 2);
  std::string big(3 * strpoolsize, 'y');
  char* third = poolstring(big.c_str());
  EXPECT_EQ(drv.poolblocks, 3);
  EXPECT_STREQ(first, fits.c_str());
  EXPECT_STREQ(second, "more");
  EXPECT_STREQ(third, big.c_str());
  // Built in place: room is made first, and a string that ends the pool is
  // carried into a new block when it is extended past the current one.
  poolcheck(10);
  // Read after poolcheck(), because making room may switch to another block and so change
  // poolnext.
  char* s = drv.poolnext;
  std::memcpy(s, "abc", 4);
  drv.poolnext += 4;
  // The text must be the last thing in the pool. After the call three more bytes are reserved, and
  // the copy below overwrites the old terminator at s + 3.
  s = poolextend(s, 3);
  std::memcpy(s + 3, "def", 4);
  EXPECT_STREQ(s, "abcdef");
  // Taken after the first extension, so room + 1 is exactly one byte more than the current block
  // can hold.
  int32_t room = static_cast<int32_t>(drv.poollimit - drv.poolnext);
  int32_t blocks = drv.poolblocks;
  char* moved = poolextend(s, room + 1);
  EXPECT_EQ(drv.poolblocks, blocks + 1);
  EXPECT_STREQ(moved, "abcdef");
  // The moved text takes 7 bytes, six letters and the terminator, and the new reservation follows
  // it.
  EXPECT_EQ(drv.poolnext, moved + 7 + room + 1);
  // A mark from an earlier block gives nothing back.
  char* next = drv.poolnext;
  poolgiveback(first);
  EXPECT_EQ(drv.poolnext, next);
  // The bound on a single string.
  std::string huge(maxpoolstring, 'z');
  EXPECT_EQ(exitstatus([&] { poolstring(huge.c_str()); }), 1);
  EXPECT_NE(errtext().find("zarvo: ! out of string space\n"), std::string::npos);

  before = errtext().size();
  EXPECT_EQ(nocommand("MakeTeXPK cmr10 300"), 1);
  EXPECT_EQ(errtext().substr(before), "zarvo: Windows can't do system(\"MakeTeXPK cmr10 300\");\n");
}

// A released block is gone from the blocks a reset gives back: the sanitizer
// build sees a double free otherwise.
TEST_F(services, releasedblockisnotfreedagain) {
  size_t before = heldblocks();
  void* kept = getmem(100);
  void* given = getmem(200);
  EXPECT_EQ(heldblocks(), before + 2);
  releasemem(given);
  EXPECT_EQ(heldblocks(), before + 1);
  releasemem(nullptr);
  releasemem(given);   // no longer held: nothing happens
  EXPECT_EQ(heldblocks(), before + 1);
  // Writing to the whole block shows a sanitizer build that releasing the other one left it alone.
  std::memset(kept, 1, 100);
  EXPECT_EQ(drv.allocated, 300);   // the memory account keeps what was charged
  FILE* err = drv.err;
  auto hook = drv.exithook;
  resetall();
  drv.err = err;
  drv.exithook = hook;
  // The reset gives back everything held, including blocks counted in before.
  EXPECT_EQ(heldblocks(), 0u);
}

}  // namespace
