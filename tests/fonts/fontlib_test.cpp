// Font libraries: splitting the configured list, reading directories,
// looking fonts up by name and rounded resolution, the four open files, and
// corrupt libraries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.h"
#include "driver/driver.h"
#include "dvi/dvi.h"
#include "fliwriter.h"
#include "fonts/fonts.h"
#include "testutil.h"

namespace {

// These tests write small font libraries into a temporary directory, read them through the global
// path and font state, and check which font a lookup finds, where it leaves the PK source and what
// is reported. The fixture's own set-up runs first, then the string pool is started, because the
// library path is put into that pool. A test writes its files before it calls read, and lookups
// come after that. The open library files are global too, so they are closed between tests.
class fontlibtest : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
    dir_ = maketempdir();
    paths.flipath = poolstring(dir_.c_str());
  }
  void TearDown() override {
    // The loop variable is a reference to the slot itself, so that clearing it leaves no closed
    // FILE pointer behind for the next test.
    for (FILE*& f : fonts.libfile) {
      if (f) std::fclose(f);
      f = nullptr;
    }
    zarvotest::TearDown();
  }
  void write(const std::string& name, const flidesc& desc) {
    // A failed ASSERT here returns from this helper alone; the calling test carries on and fails
    // further down.
    ASSERT_TRUE(writefli(dir_ + "/" + name, desc));
  }
  // Reads the libraries named (";"-separated).
  void read(const char* names) {
    paths.flinames = names;
    readlibraries();
  }
  std::vector<std::string> slots() {
    std::vector<std::string> r;
    // An empty slot shows as "-", so the result also tells how many of the slots are in use.
    for (fontlibrary* lib : fonts.libslot) r.push_back(lib ? lib->name : "-");
    return r;
  }
  std::string dir_;
};

// Without a second argument the font holds the stub, whose first two bytes are 247 and 89. An
// explicit {} gives empty data instead, to be filled in later.
flifont font(const std::string& name, std::vector<uint8_t> data = pkstub()) {
  flifont f;
  f.name = name;
  f.data = std::move(data);
  return f;
}

flisize size(double dpi, std::vector<flifont> fonts) {
  flisize s;
  // Resolutions are fixed point with 16 fraction bits: 329.5 becomes 21594112. The cast drops what
  // is left over, so 329.4 is stored very slightly low.
  s.resolution = static_cast<int32_t>(dpi * 65536);
  s.fonts = std::move(fonts);
  return s;
}

// The next two bytes the PK readers would read, which must be left where
// they are; and the PK source must read the most recently used library's
// file.
std::string peek() {
  if (fonts.pk.file != fonts.libfile[0]) return "not the library's file";
  int64_t pos = srctell(fonts.pk);
  // Each declarator is complete before the next begins, so a is certain to be the earlier byte.
  // Both reads move the source, hence the seek back.
  uint32_t a = pkread1(), b = pkread1();
  srcseek(fonts.pk, pos);
  return std::to_string(a) + "," + std::to_string(b);
}

TEST(splitlibraries, directoriesEndInASlashOrBackslashAndEmptyEntriesAreDirectories) {
  struct {
    // In the first case the empty entry between lj_1 and lj_2 counts as a directory, which gives
    // "c:\fonts" followed by an empty name after the semicolon. The slash that marks a directory
    // is dropped from the result.
    const char* list;
    const char* dirs;
    const char* names;
  } cases[] = {
      {"c:\\fonts\\;lj_1;;lj_2", "c:\\fonts;", "lj_1;lj_2"},
      {"lj_0;lj_h", "", "lj_0;lj_h"},
      {"a\\;b\\", "a;b", ""},
      {"/usr/fonts/;lj_1;c:\\fli/", "/usr/fonts;c:\\fli", "lj_1"},
      {"", "", ""},
  };
  for (auto& c : cases) {
    // The buffer starts with text in it, so that a list without library names has to write an
    // empty string and not just leave the buffer alone.
    char names[64] = "junk";
    EXPECT_STREQ(splitlibraries(c.list, names), c.dirs) << c.list;
    EXPECT_STREQ(names, c.names) << c.list;
  }
  // A plain TEST has no fixture to tidy up after it, so it calls resetall itself.
  resetall();
}

TEST_F(fontlibtest, lookupRoundsTheResolutionAndComparesNamesExactly) {
  flidesc desc;
  // 329.5 rounds up to 330 and 329.4 down to 329, so the two sizes answer to different whole
  // resolutions although they are 0.1 dpi apart.
  desc.sizes = {size(329.5, {font("cmr10"), font("CMR12")}), size(329.4, {font("cmr5")})};
  write("lj_a.fli", desc);
  read("lj_a");

  struct {
    const char* name;
    int dpi;
    bool found;
  } cases[] = {{"cmr10", 330, true}, {"cmr10", 329, false}, {"cmr5", 329, true},
               {"cmr5", 330, false}, {"cmr12", 330, false}, {"CMR12", 330, true}};
  for (auto& c : cases) {
    // Cleared for each case; otherwise the flag set by an earlier hit would satisfy the check
    // below.
    fonts.fromlibrary = false;
    bool f = librarylookup(c.name, c.dpi);
    EXPECT_EQ(f, c.found) << c.name << " at " << c.dpi;
    if (!f) continue;
    EXPECT_TRUE(fonts.fromlibrary);
    EXPECT_EQ(peek(), "247,89");
    EXPECT_EQ(fonts.pkfilename, "lj_a.fli " + std::string(c.name) + " " + std::to_string(c.dpi) + "dpi");
  }
  EXPECT_EQ(errtext(), "");
}

TEST_F(fontlibtest, namesWithoutDotGetFliAndMissingLibrariesAreSkipped) {
  flidesc a, b;
  a.sizes = {size(300, {font("cmr10")})};
  b.sizes = {size(300, {font("cmbx10")})};
  write("first.fli", a);
  write("second.lib", b);
  write("second.lib.fli", a);   // must not be taken for "second.lib"
  // Empty entries stand at the start, in the middle and at the end, and one library does not
  // exist. The chain must hold the other two in list order, with no message.
  read(";nothere;first;;second.lib;");
  ASSERT_NE(fonts.libraries, nullptr);
  EXPECT_STREQ(fonts.libraries->name, "first.fli");
  ASSERT_NE(fonts.libraries->next, nullptr);
  EXPECT_STREQ(fonts.libraries->next->name, "second.lib");
  EXPECT_EQ(fonts.libraries->next->next, nullptr);
  EXPECT_TRUE(librarylookup("cmbx10", 300));
  EXPECT_EQ(errtext(), "");
}

TEST_F(fontlibtest, entryThatIsNotPkIsSkippedAndALaterOneFound) {
  flidesc a, b;
  // The first entry fails on its first byte and the second on its second byte. The good one sits
  // in another size of the same resolution, so the search must go on past both a matching name and
  // a matching size.
  a.sizes = {size(300, {font("cmr10", {1, 2, 3}), font("cmr10", {247, 1})}),
             size(300, {font("cmr10", {247, 89, 1})})};
  b.sizes = {size(300, {font("cmtt10", {0})})};
  write("a.fli", a);
  write("b.fli", b);
  read("a;b");
  ASSERT_TRUE(librarylookup("cmr10", 300));
  EXPECT_EQ(peek(), "247,89");
  EXPECT_EQ(errtext(),
            "zarvo: a.fli cmr10 300dpi isn't PK format, ignoring\n"
            "zarvo: a.fli cmr10 300dpi isn't PK format, ignoring\n");
  // The name and size match here, but the one entry is not PK data, so the lookup as a whole
  // fails.
  EXPECT_FALSE(librarylookup("cmtt10", 300));
  EXPECT_FALSE(librarylookup("cmr10", 600));
}

TEST_F(fontlibtest, fifthLibraryIsClosedAndReopenedInPlaceOfTheLeastRecentlyUsed) {
  std::string names;
  for (int i = 1; i <= 5; i++) {
    flidesc s;
    s.sizes = {size(300, {font("f" + std::to_string(i))})};
    write("l" + std::to_string(i) + ".fli", s);
    names += "l" + std::to_string(i) + ";";
  }
  read(names.c_str());
  using v = std::vector<std::string>;
  // The slots fill in list order. The fifth library is known but has no open file yet.
  EXPECT_EQ(slots(), (v{"l1.fli", "l2.fli", "l3.fli", "l4.fli"}));

  ASSERT_TRUE(librarylookup("f5", 300));
  // The newly opened library goes to the front, the others move back one place and l4, the last,
  // loses its file.
  EXPECT_EQ(slots(), (v{"l5.fli", "l1.fli", "l2.fli", "l3.fli"}));
  EXPECT_EQ(peek(), "247,89");
  ASSERT_TRUE(librarylookup("f2", 300));
  // l2 was still open, so it just moves to the front and nothing is closed.
  EXPECT_EQ(slots(), (v{"l2.fli", "l5.fli", "l1.fli", "l3.fli"}));
  ASSERT_TRUE(librarylookup("f4", 300));
  // Reopening l4 pushes out l3, which was used least recently. That matters below: with its file
  // closed, l3 has to be opened again after it has been deleted.
  EXPECT_EQ(slots(), (v{"l4.fli", "l2.fli", "l5.fli", "l1.fli"}));
  EXPECT_EQ(peek(), "247,89");

  // A library that has gone away since start-up.
  std::filesystem::remove(dir_ + "/l3.fli");
  EXPECT_FALSE(librarylookup("f3", 300));
  EXPECT_EQ(errtext(), "zarvo: Can't reopen font library l3.fli\n");
}

TEST_F(fontlibtest, debugTraceNamesSizesAndTheSearch) {
  flidesc s;
  s.sizes = {size(300, {font("cmr10")}), size(329.5, {font("cmr10"), font("cmr12")})};
  write("one.fli", s);
  // Set before reading, since the first three lines expected below are written while the library
  // directory is read.
  drv.debugmask = 4;
  read("one");
  librarylookup("cmr12", 330);
  // The directory listing gives the exact 329.5dpi, while the search reports the rounded 330dpi
  // that it compares.
  EXPECT_EQ(errtext(),
            "Font library one.fli has 2 font sizes, 3 fonts\n"
            "Font library one.fli size 300dpi has 1 font\n"
            "Font library one.fli size 329.5dpi has 2 fonts\n"
            "Trying cmr12 at 330dpi\nfli open:   one.fli\n"
            "  Searching one.fli\n"
            "    Skipping size 300dpi\n"
            "    Checking size 330dpi\n");
}

// Corrupt libraries end the run with a message, never read past their data.
TEST_F(fontlibtest, corruptLibraryIsFatal) {
  flidesc good;
  // The offsets used below depend on this block and on the font names; a longer block would move
  // the cuts at 20 and 34 into other fields.
  good.block = {9, 9, 9};
  good.sizes = {size(300, {font("cmr10"), font("cmr12")}), size(360, {font("cmr10")})};
  std::vector<uint8_t> bytes = makefli(good);

  struct corrupt {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* text;
  };
  std::vector<corrupt> cases;
  // Both helpers work on a copy, so each case has a single fault and the good bytes stay as they
  // were.
  auto changed = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = bytes;
    b[at] = value;
    return b;
  };
  auto cut = [&](size_t n) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + n); };
  cases.push_back({"magic", changed(0, 'G'), "incorrect font library format"});
  cases.push_back({"version", changed(4, 1), "incorrect font library format"});
  cases.push_back({"version low byte", changed(5, 1), "incorrect font library format"});
  cases.push_back({"empty file", {}, "unexpected eof"});
  cases.push_back({"inside the header", cut(9), "unexpected eof"});
  cases.push_back({"inside the skipped block", cut(15), "unexpected eof"});
  cases.push_back({"inside a size header", cut(20), "unexpected eof"});
  cases.push_back({"inside a font name", cut(34), "unexpected eof"});
  cases.push_back({"more sizes than written", changed(9, 5), "unexpected eof"});
  {
    flidesc s = good;
    s.nfonts = 2;   // the sizes list three fonts
    cases.push_back({"font counts above nfonts", makefli(s),
                     "font library directory lists more fonts than its header"});
  }
  {
    flidesc s = good;
    // The first size really has two fonts; a count of 5 exceeds the three in the whole library.
    s.sizes[0].count = 5;
    cases.push_back({"size count too large", makefli(s),
                     "font library directory lists more fonts than its header"});
  }
  {
    flidesc s = good;
    s.sizes[1].fonts[0].name = std::string(255, 'n');
    std::vector<uint8_t> b = makefli(s);
    b.resize(b.size() - 200);
    cases.push_back({"long name cut short", b, "unexpected eof"});
  }
  for (auto& c : cases) {
    fonts.libraries = nullptr;
    // Messages accumulate over the cases, so just the text added after this point is compared.
    std::string before = errtext();
    ASSERT_TRUE(writeflibytes(dir_ + "/bad.fli", c.bytes));
    paths.flinames = "bad";
    EXPECT_EQ(exitstatus([] { readlibraries(); }), 1) << c.what;
    EXPECT_EQ(errtext().substr(before.size()), std::string("zarvo: ! Bad PK file : ") + c.text + "\n")
        << c.what;
  }
}

TEST_F(fontlibtest, entryPointingOutsideTheFile) {
  flidesc s;
  s.sizes = {size(300, {font("cmr10"), font("cmr12")})};
  s.sizes[0].fonts[0].offset = 1000000;       // past the end: not PK data
  // Taken as a signed 32-bit number this is -16. Unlike the offset past the end, which gives a
  // message and a failed lookup, it ends the run.
  s.sizes[0].fonts[1].offset = 0xFFFFFFF0u;   // a negative position: can't seek
  write("far.fli", s);
  read("far");
  EXPECT_FALSE(librarylookup("cmr10", 300));
  EXPECT_EQ(errtext(), "zarvo: far.fli cmr10 300dpi isn't PK format, ignoring\n");
  EXPECT_EQ(exitstatus([] { librarylookup("cmr12", 300); }), 1);
  EXPECT_NE(errtext().find("zarvo: ! Bad PK file far.fli cmr12 300dpi: couldn't seek font\n"),
            std::string::npos);
}

}  // namespace

namespace {

// Real PK fonts read from a library load exactly as from their own files,
// and the library file stays usable for the next font.
TEST_F(fontlibtest, realPkFontsLoadFromALibraryAsFromTheirFiles) {
  REQUIRE_SHARED();
  std::string pk = shareddir() + "/corpus/pk";
  flidesc desc;
  desc.sizes = {size(300, {font("rm-lmr10", {}), font("lmmi10", {})}), size(360, {font("rm-lmbx10", {})})};
  // The pointers lead into desc itself, so the font data is filled in place before the library is
  // written.
  for (auto* f : {&desc.sizes[0].fonts[0], &desc.sizes[0].fonts[1], &desc.sizes[1].fonts[0]}) {
    std::string bytes = readfile(pk + (f == &desc.sizes[1].fonts[0] ? "/360dpi/" : "/300dpi/") + f->name + ".pk");
    ASSERT_FALSE(bytes.empty()) << f->name;
    f->data.assign(bytes.begin(), bytes.end());
  }
  write("corpus.fli", desc);

  // The order differs from that in the library, so loading has to move both forwards and backwards
  // in its file.
  struct {
    const char* name;
    uint16_t dpi;
  } wanted[] = {{"lmmi10", 300}, {"rm-lmbx10", 360}, {"rm-lmr10", 300}};
  std::vector<std::string> fromlib, fromfile;
  // Pass 0 has a font path that leads nowhere, so the fonts must come from the library. Pass 1 has
  // no libraries, so they must come from their own files.
  for (int pass = 0; pass < 2; pass++) {
    fonts.libraries = nullptr;
    std::string pkpath = pass == 0 ? dir_ + "/none/%f.%p" : pk + "/%ddpi/%f.%p";
    paths.pkpath = poolstring(pkpath.c_str());
    if (pass == 0) read("corpus");
    drv.nomakefonts = true;
    drv.silent = true;
    for (auto& w : wanted) {
      fontrec* f = static_cast<fontrec*>(getmem(sizeof(fontrec)));
      f->name = w.name;
      f->area = "";
      f->wantdpi = f->gotdpi = w.dpi;
      readpkfont(f);
      // The flag is set by a lookup that succeeds and must be cleared again by the time the font
      // is loaded.
      EXPECT_FALSE(fonts.fromlibrary);
      std::string packets;
      int stored = 0;
      for (charrec& ch : f->chars) {
        // Characters without a packet still add their escapement, so a difference in widths or in
        // which characters exist shows up too.
        packets += std::to_string(ch.escapement) + ":";
        if (ch.packet) {
          stored++;
          packets.append(reinterpret_cast<const char*>(ch.packet), ch.packetlen);
        }
      }
      // Guards against two loads that both come out empty and would therefore compare equal.
      EXPECT_GT(stored, 100) << w.name;
      (pass == 0 ? fromlib : fromfile).push_back(packets);
    }
  }
  EXPECT_EQ(errtext().find("not found"), std::string::npos) << errtext();
  ASSERT_EQ(fromlib.size(), 3u);
  // Compared inside EXPECT_TRUE so that a failure names the font and does not print the binary
  // packets.
  for (int i = 0; i < 3; i++) EXPECT_TRUE(fromlib[i] == fromfile[i]) << wanted[i].name;
}

}  // namespace
