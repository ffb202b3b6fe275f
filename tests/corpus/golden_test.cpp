// Byte-identical output: every corpus document converted under a set of
// option lists must give exactly the bytes recorded in golden.txt (length
// and a 64-bit FNV-1a checksum of each output file, and the exit status;
// and a checksum of each prologue and each page in it, so that the record's
// diff names what changed).
// The record was made before the byte readers, the output buffer and the
// special dispatch were reworked, so that such internal changes can be
// shown to leave the output alone.
//
// Two kinds of line depend on the machine and are normalised before the
// checksum, nothing else: the "%ZARVOCommandLine:" comment (it holds the
// program's absolute path) is replaced by a fixed line, and the run's
// temporary directory, which stands at the start of the DVI path written
// before "@start", is replaced by a fixed text of the same length (so that
// the line breaking around it is unchanged).  The documents are linked
// into that directory and named relatively, so no other path appears.
//
// A change that is meant to change the output (a special family built, a
// mended comment) records the new figures with tools/regolden.sh, which
// runs the page comparisons first and, only when they pass, rewrites
// tests/corpus/golden.txt through
//   ZARVO_GOLDEN_UPDATE=1 build/bin/test_corpus --gtest_filter='corpus/golden*'
// The record vouches for nothing by itself; review its diff like code: the
// pages it names are the ones to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

const char* const goldenfile = ZARVO_SOURCE_DIR "/tests/corpus/golden.txt";

const char* const documents[] = {
    "bash.dvi",      "cat-letter.dvi", "colors.dvi",  "colorstack.dvi", "emedge.dvi",
    "emspecial.dvi", "equations.dvi",  "figures.dvi", "fonts.dvi",      "glyphs.dvi",
    "gzip.dvi",      "landscape-papersize.dvi",       "landscape.dvi",  "pic.dvi",
    "psliteral.dvi", "tables-rules.dvi", "tables.dvi", "tpic.dvi",      "virtual.dvi",
};

struct optionset {
  const char* label;
  std::vector<std::string> options;
  bool tostdout;   // the document goes to standard output (-f)
};

const std::vector<optionset>& optionsets() {
  static const std::vector<optionset> sets = {
      {"default", {}, false},
      {"D600", {"-D", "600"}, false},
      {"reverse", {"-r"}, false},
      {"collated2", {"-C", "2"}, false},
      {"sections2", {"-i", "-S", "2"}, false},
      {"pages2to3", {"-p", "=2", "-l", "=3"}, false},
      {"exact", {"-e", "0"}, false},
      {"landscape", {"-t", "landscape"}, false},
      {"nocomments", {"-N"}, false},
      {"cropmarks", {"-k"}, false},
      {"filterctrld", {"-f", "-F"}, true},
  };
  return sets;
}

uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// The output with the machine-dependent texts made fixed (see above).
std::string normalise(std::string ps, const std::string& dir) {
  const std::string tag = "%ZARVOCommandLine:";
  for (size_t at = 0; (at = ps.find(tag, at)) != std::string::npos;) {
    size_t end = ps.find('\n', at);
    if (end == std::string::npos) end = ps.size();
    ps.replace(at, end - at, tag + " (normalised)");
    at += tag.size();
  }
  const std::string fixed = std::string(dir.size(), 'D');
  for (size_t at = 0; (at = ps.find(dir, at)) != std::string::npos; at += fixed.size())
    ps.replace(at, dir.size(), fixed);
  return ps;
}


std::string hex(uint64_t h) {
  char text[32];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

bool isdigits(const std::string& s, size_t from, size_t to) {
  if (from < to && s[from] == '-') ++from;
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// The parts of an output file, each with its own hash, so that a changed
// record names what changed: every prologue ("%%BeginProcSet: name" to its
// "%%EndProcSet"), every page (its "count0 seq bop" line to its "eop"),
// numbered in file order with its count0, and the rest (comments, setup,
// font downloads, trailer) as one.
std::vector<std::string> parts(const std::string& ps) {
  std::vector<std::string> out;
  std::string rest;
  int pages = 0;
  size_t at = 0;
  while (at < ps.size()) {
    size_t end = ps.find('\n', at);
    end = end == std::string::npos ? ps.size() : end + 1;
    std::string line = ps.substr(at, end - at);
    const std::string procset = "%%BeginProcSet: ";
    size_t sp1 = line.find(' '), sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
    if (line.compare(0, procset.size(), procset) == 0) {
      size_t stop = ps.find("%%EndProcSet", end);
      stop = stop == std::string::npos ? ps.size() : stop;
      std::string name = line.substr(procset.size());
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      out.push_back("prologue " + name + " " + hex(fnv1a(ps.substr(at, stop - at))));
      at = stop;
    } else if (sp2 != std::string::npos && isdigits(line, 0, sp1) &&
               isdigits(line, sp1 + 1, sp2) && line.compare(sp2, 5, " bop ") == 0) {
      size_t stop = ps.find("eop\n", at);
      stop = stop == std::string::npos ? ps.size() : stop + 4;
      out.push_back("page " + std::to_string(++pages) + ":" + line.substr(0, sp1) + " " +
                    hex(fnv1a(ps.substr(at, stop - at))));
      at = stop;
    } else {
      rest += line;
      at = end;
    }
  }
  out.push_back("rest " + hex(fnv1a(rest)));
  return out;
}

// One record line per output file, "document label file status length
// hash", each followed by a line per part of it, "document label file part
// hash" (see parts).
std::vector<std::string> convertall(const std::string& doc) {
  std::vector<std::string> lines;
  for (const optionset& set : optionsets()) {
    std::string dir = maketempdir();
    // The corpus has PK files at these sizes only; as in the page
    // comparisons, other sizes are scaled from the nearest.
    writefile(dir + "/config.ps", "R 300 329 360 600\n");
    if (symlink((corpus() + "/dvi/" + doc).c_str(), (dir + "/" + doc).c_str()) != 0)
      ADD_FAILURE() << "cannot link " << doc;
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), set.options.begin(), set.options.end());
    if (!set.tostdout) {
      args.push_back("-o");
      args.push_back("out.ps");
    }
    args.push_back(doc);
    runresult r = runzarvo(args, dir, corpusenv(dir));
    std::vector<std::pair<std::string, std::string>> files;
    if (set.tostdout) {
      files.push_back({"stdout", r.out});
    } else {
      runresult ls = runshell("cd '" + dir + "' && ls out.* 2>/dev/null");
      std::istringstream names(ls.out);
      for (std::string name; names >> name;) files.push_back({name, readfile(dir + "/" + name)});
      if (files.empty()) files.push_back({"none", ""});
    }
    for (auto& [name, bytes] : files) {
      std::string ps = normalise(bytes, dir);
      std::string file = doc + std::string(" ") + set.label + " " + name + " ";
      lines.push_back(file + std::to_string(r.status) + " " + std::to_string(ps.size()) + " " +
                      hex(fnv1a(ps)));
      for (const std::string& part : parts(ps)) lines.push_back(file + part);
    }
  }
  return lines;
}

std::map<std::string, std::vector<std::string>> readgolden() {
  std::map<std::string, std::vector<std::string>> byfile;
  std::ifstream f(goldenfile);
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    byfile[line.substr(0, line.find(' '))].push_back(line);
  }
  return byfile;
}

// Update mode: each document's lines replace its old ones in the file.
void updategolden(const std::string& doc, const std::vector<std::string>& lines) {
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  auto byfile = readgolden();
  byfile[doc] = lines;
  std::ofstream f(goldenfile);
  f << "# document options file status length fnv1a64, then per part of the file:\n"
       "# document options file prologue|page|rest ... fnv1a64 (written by golden_test.cpp)\n";
  for (auto& [d, ls] : byfile)
    for (auto& l : ls) f << l << "\n";
}

class golden : public ::testing::TestWithParam<const char*> {};

TEST_P(golden, OutputIsByteIdenticalToTheRecord) {
  REQUIRE_SHARED();
  std::string doc = GetParam();
  std::vector<std::string> lines = convertall(doc);
  if (std::getenv("ZARVO_GOLDEN_UPDATE")) {
    updategolden(doc, lines);
    GTEST_SKIP() << "recorded " << lines.size() << " outputs of " << doc;
  }
  std::vector<std::string> want = readgolden()[doc];
  ASSERT_FALSE(want.empty()) << doc << " has no record in " << goldenfile;
  // What changed, by the record's lines: the files, prologues and pages.
  std::set<std::string> got(lines.begin(), lines.end()), had(want.begin(), want.end());
  std::string changed;
  int shown = 0;
  for (const std::string& l : want)
    if (!got.count(l) && shown++ < 40) changed += "  recorded: " + l + "\n";
  for (const std::string& l : lines)
    if (!had.count(l) && shown++ < 80) changed += "  now:      " + l + "\n";
  EXPECT_TRUE(lines == want) << "the output differs from the record:\n" << changed;
}

INSTANTIATE_TEST_SUITE_P(corpus, golden, ::testing::ValuesIn(documents),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
