// Common test plumbing: a clean run state per test, fatal messages as
// exceptions, captured diagnostics, temporary directories, and running the
// built program as a child process.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Thrown by the exit hook in place of ending the process.
struct zarvoexit {
  int status;
};

// Resets every subsystem, turns exits into zarvoexit and captures what the
// program writes to its diagnostics stream.
class zarvotest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh state in the middle of a test (between the cases of a table):
  // the fixture's own TearDown and SetUp.
  void restart() {
    TearDown();
    SetUp();
  }
  // Everything written to the diagnostics stream so far.
  std::string errtext();
  // Sets up the string pool as the main sequence does.
  void startpool();
  // Makes an in-memory stream the open output document; output() is what
  // has been written to it so far.
  void captureoutput();
  std::string output();

 private:
  char* errbuf_ = nullptr;
  size_t errlen_ = 0;
  char* outbuf_ = nullptr;
  size_t outlen_ = 0;
};

// Runs f and returns the exit status it ended with, or -1 when it returned.
template <class F>
int exitstatus(F&& f) {
  try {
    f();
  } catch (const zarvoexit& e) {
    return e.status;
  }
  return -1;
}

// A fresh temporary directory, removed at the end of the test program.
std::string maketempdir();
void writefile(const std::string& path, const std::string& bytes);
std::string readfile(const std::string& path);

// The shared corpus and tools directory, or "" when it is absent.
std::string shareddir();
// Its corpus and its tools (comparison scripts).
std::string corpus();
std::string tools();
// The environment of a run on the corpus in directory dir: the corpus's
// fonts (TFM, VF, PK), our prologues and the corpus's figures on the header
// path (a document asks for a header file kept there), figures and images
// on the figure path, configuration only from dir.  The prologues made at
// build time (texc.pro) are found where the build stages them.
std::vector<std::string> corpusenv(const std::string& dir);

// What a test needs from outside the tree (the shared corpus, programs) and
// may lack.  Without it the test is skipped, saying what is missing; under
// ZARVO_NOSKIP (set by .ci/run) it fails instead, so that a run that could
// not check everything never reports success.
bool noskip();
// "" when ../shared is there, else what is missing and where it was looked for.
std::string sharedmissing();
// "" when every program (a name looked up on the path) and Python module
// ("python3:PIL") of the list is there, else those that are not.
std::string toolsmissing(const std::vector<std::string>& tools);
// The programs a page comparison with the reference renderer needs.
const std::vector<std::string>& renderingtools();

#define ZARVO_MISSING(what)                                                         \
  do {                                                                               \
    std::string zarvo_missing_ = (what);                                             \
    if (!zarvo_missing_.empty()) {                                                   \
      if (noskip()) GTEST_FAIL() << zarvo_missing_ << " (ZARVO_NOSKIP: no test may be skipped)"; \
      GTEST_SKIP() << zarvo_missing_;                                                \
    }                                                                                \
  } while (0)
#define REQUIRE_SHARED() ZARVO_MISSING(sharedmissing())
#define REQUIRE_TOOLS(...) ZARVO_MISSING(toolsmissing({__VA_ARGS__}))
#define REQUIRE_GS() REQUIRE_TOOLS("gs")
// The shared corpus and every program of a page comparison.
#define REQUIRE_RENDERING()                                         \
  do {                                                              \
    REQUIRE_SHARED();                                               \
    ZARVO_MISSING(toolsmissing(renderingtools()));                  \
  } while (0)

struct runresult {
  int status;
  std::string out;
  std::string err;
  long peakkb = 0;   // runzarvo: the child's peak resident memory in KiB
};
// Runs the built program with args in directory cwd; env entries
// "NAME=value" are added to (or replace in) the environment.  stdin gets
// `input`.
runresult runzarvo(const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& env = {}, const std::string& input = "");
// Runs a shell command line; returns its exit status and output.
runresult runshell(const std::string& command);
