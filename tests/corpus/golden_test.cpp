// Byte-identical output: every corpus document converted under a set of
// option lists must give exactly the bytes recorded in golden.txt (length
// and a 64-bit FNV-1a checksum of each output file, and the exit status).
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
// mended comment) records the new figures with
//   ZARVO_GOLDEN_UPDATE=1 build/tests/test_corpus --gtest_filter='golden*'
// which rewrites tests/corpus/golden.txt; review its diff like code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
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


// One record line per output file: "document label file status length hash".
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
      char hash[32];
      std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(ps)));
      lines.push_back(doc + std::string(" ") + set.label + " " + name + " " +
                      std::to_string(r.status) + " " + std::to_string(ps.size()) + " " + hash);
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
  f << "# document options file status length fnv1a64 (written by golden_test.cpp)\n";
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
  EXPECT_EQ(lines, want);
}

INSTANTIATE_TEST_SUITE_P(corpus, golden, ::testing::ValuesIn(documents),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
