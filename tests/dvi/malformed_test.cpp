// Damaged DVI files through the real program: every one ends with a fatal
// message and status 1, never a signal or a hang.
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// A table row. make is a plain function pointer, so its lambdas capture nothing and get the intact
// file and the page offset as arguments.
struct damage {
  const char* what;
  std::string (*make)(const std::string& dvi, size_t page);  // page: first command of page 1
  std::vector<const char*> messages;                          // any one of them
};

std::string cut(const std::string& d, size_t n) { return d.substr(0, n); }
// Takes d by value, so the intact file can be used again for the next case; the later bytes move
// up and none is overwritten.
std::string put(std::string d, size_t at, const std::string& bytes) {
  return d.insert(at, bytes);
}

TEST(malformeddvi, DamagedCorpusFileEndsWithAFatalMessage) {
  REQUIRE_SHARED();
  std::string corpus = shareddir() + "/corpus";
  std::string good = readfile(corpus + "/dvi/cat-letter.dvi");
  ASSERT_GT(good.size(), 200u);
  ASSERT_EQ(static_cast<uint8_t>(good[0]), 247);
  // Fourteen bytes (opcode, id, num, den, mag) precede the comment length at index 14, and the
  // comment follows it: with a length of 20 the first bop is at 35.
  size_t bop = 15 + static_cast<uint8_t>(good[14]);
  ASSERT_EQ(static_cast<uint8_t>(good[bop]), 139);
  // A bop command is 45 bytes long: opcode, ten four-byte counts and a four-byte back pointer. A
  // cut at page - 20 therefore keeps 25 of them.
  size_t page = bop + 45;

  const char* eof = "! unexpected eof on DVI file";
  // Strings with zero bytes give their length explicitly, or they would end at the first zero. The
  // postamble cut searches backward for byte 248, starting ten bytes from the end. The special
  // length 0xffffff00 reads as -256 when signed.
  const damage cases[] = {
      {"empty file", [](const std::string& d, size_t) { return cut(d, 0); }, {eof}},
      {"cut in the preamble", [](const std::string& d, size_t) { return cut(d, 9); }, {eof}},
      {"cut in the first bop", [](const std::string& d, size_t p) { return cut(d, p - 20); }, {eof}},
      {"cut in the first page", [](const std::string& d, size_t p) { return cut(d, p + 60); }, {eof}},
      {"cut in the middle", [](const std::string& d, size_t) { return cut(d, d.size() / 2); }, {eof}},
      {"cut before the postamble",
       [](const std::string& d, size_t) { return cut(d, d.rfind('\xf8', d.size() - 10)); },
       {eof}},
      {"not a preamble", [](const std::string& d, size_t) { return "\x01" + d.substr(1); },
       {"! Bad DVI file: first byte not preamble"}},
      {"wrong id", [](const std::string& d, size_t) { return d.substr(0, 1) + "\x03" + d.substr(2); },
       {"! Bad DVI file: id byte not 2"}},
      {"no bop", [](const std::string& d, size_t p) { return put(d, p - 45, "\x41"); },
       {"! Bad DVI file: expected bop"}},
      {"undefined command", [](const std::string& d, size_t p) { return put(d, p, "\xfa"); },
       {"! DVI file contains unexpected command (250)"}},
      {"huge special", [](const std::string& d, size_t p) { return put(d, p, "\xf2\x7f\xff\xff\xff"); },
       {eof, "! out of string space in predospecial"}},
      {"negative special length",
       [](const std::string& d, size_t p) { return put(d, p, std::string("\xf2\xff\xff\xff\x00", 5)); },
       {"! Bad DVI file: special length -256"}},
      {"font definition past the end",
       [](const std::string& d, size_t p) {
         // fnt_def1 for font 99, whose last two bytes announce an area and a name of 255 bytes
         // each. The cut leaves 4 of those 510 bytes.
         return cut(put(d, p, std::string("\xf3\x63\0\0\0\0\0\x0a\0\0\0\x0a\0\0\xff\xff", 16)), p + 20);
       },
       {eof}},
  };
  std::string dir = maketempdir();
  std::vector<std::string> env = {"TEXFONTS=" + corpus + "/tfm", "PKFONTS=" + corpus + "/pk"};
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "bad" + std::to_string(i++) + ".dvi";
    writefile(dir + "/" + name, c.make(good, page));
    runresult r = runzarvo({"-q", "-o", "out.ps", name}, dir, env);
    EXPECT_EQ(r.status, 1) << r.err;
    bool found = false;
    for (const char* m : c.messages) found = found || r.err.find(m) != std::string::npos;
    EXPECT_TRUE(found) << r.err;
  }
}

}  // namespace
