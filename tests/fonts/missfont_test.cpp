// Missing fonts: the generation command with its magnification, the log,
// the "dvidrv" job file and the prompt at the end of the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/paths.h"
#include "driver/driver.h"
#include "fonts/fonts.h"
#include "testutil.h"

namespace {

// Each test starts without MAKETEXPK in the environment, so the built-in command template applies
// unless the test sets the variable itself, and gets a fresh directory in dir_ for its log and job
// files.
class missfonttest : public zarvotest {
 protected:
  // The base fixture goes first; the string pool is started after it, because most tests here hand
  // job names or paths to poolstring.
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
    unsetenv("MAKETEXPK");
    dir_ = maketempdir();
  }
  // Clears the variable again so that a template set by one test does not reach later tests in the
  // same process.
  void TearDown() override {
    unsetenv("MAKETEXPK");
    zarvotest::TearDown();
  }
  std::string dir_;
};

// If getcwd fails the result is ".", and a later chdir to it leaves the process where it is.
std::string workingdir() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : ".";
}

// Runs f in directory d and comes back.
template <class F>
void indirectory(const std::string& d, F&& f) {
  // The old directory is read before the first chdir, since it can't be recovered afterwards. A
  // failed ASSERT returns from this helper alone: f is then skipped, but the calling test goes on.
  std::string here = workingdir();
  ASSERT_EQ(chdir(d.c_str()), 0);
  f();
  ASSERT_EQ(chdir(here.c_str()), 0);
}

// The size is the base times the square root of 1.2 to the power n, rounded to the nearest
// integer. For n = 9 and base 300 that is 681.45, so 681; for n = -1 it is 273.86, so 274.
TEST(magstepsize, halfMagstepsUpAndDown) {
  struct {
    int n, base, size;
  } cases[] = {{0, 300, 300}, {1, 300, 329}, {2, 300, 360}, {-1, 300, 274}, {-2, 300, 250},
               {9, 300, 681}, {10, 300, 746}, {18, 300, 1548}, {-10, 300, 121}, {3, 600, 789}};
  for (auto& c : cases) EXPECT_EQ(magstepsize(c.n, c.base), c.size) << "n " << c.n << " base " << c.base;
}

// A size that is a half magstep gets nine decimals with a leading space, which leaves two spaces
// before the number in the command. Another size, such as 280, gets six decimals and no extra
// space.
TEST_F(missfonttest, defaultCommandCarriesTheMagnification) {
  struct {
    int dpi;
    const char* mag;
    double jobmag;
  } cases[] = {
      {360, " 1.200000000", 1.2},            // one whole magstep
      {329, " 1.095445115", 1.095445115},    // half a magstep
      {250, " 0.833333333", 1 / 1.2},        // 300 / 1.2 + 0.5 truncates to 250
      {280, "0.933333", 280.0 / 300},        // no magstep: -1 already gives 274
      {300, " 1.000000000", 1.0},
      {274, " 0.912870929", 1 / 1.095445115},   // half a magstep down
  };
  for (auto& c : cases) {
    // The captured error text keeps growing, so its length before the call marks where this case's
    // output begins.
    std::string before = errtext();
    requestfont("cmr10", c.dpi, 300);
    std::string cmd = "command /c MakeTeXP cmr10 " + std::to_string(c.dpi) + " 300 " + c.mag;
    EXPECT_STREQ(fonts.fontcommand, cmd.c_str());
    EXPECT_DOUBLE_EQ(fonts.jobmag, c.jobmag) << c.dpi;
    // Shown, then reported as a command that can't be run.
    EXPECT_EQ(errtext().substr(before.size()),
              "- " + cmd + "\nzarvo: Windows can't do system(\"" + cmd + "\");\n");
  }
}

TEST_F(missfonttest, templateFromTheEnvironmentUnlessSafe) {
  // The value exercises each substitution: %N, %D, %B and %M become name, size, base and
  // magnification, %% becomes one percent sign, the unknown %q leaves just its letter, and the
  // lone % at the end adds nothing. The mode name is then appended after a space.
  setenv("MAKETEXPK", "mk %N/%D/%B/%M %% %q%", 1);
  paths.mfmode = "imagen";
  drv.silent = true;
  requestfont("cmbx12", 329, 300);
  EXPECT_STREQ(fonts.fontcommand, "mk cmbx12/329/300/ 1.095445115 % q imagen");
  EXPECT_EQ(errtext().find("- "), std::string::npos);   // -q: not shown

  // The template is chosen once per run; in safe mode the variable is ignored.
  fonts.commandtemplate = nullptr;
  // Clearing commandtemplate above makes the next request choose again; MAKETEXPK is still set, so
  // the default command below shows that safe mode passed over it. With mfmode null the command
  // ends at the magnification.
  drv.safemode = true;
  paths.mfmode = nullptr;
  requestfont("cmr5", 300, 300);
  EXPECT_STREQ(fonts.fontcommand, "command /c MakeTeXP cmr5 300 300  1.000000000");
}

// The fixed start plus 300 letters already passes maxfontcommand, so the cut falls inside the font
// name and size, magnification and mode are dropped. The length counts characters before the
// terminating zero, which needs one byte more in the buffer.
TEST_F(missfonttest, commandNeverRunsPastItsBuffer) {
  std::string longname(300, 'x');
  paths.mfmode = "averyveryverylongmodename";
  drv.silent = true;
  requestfont(longname.c_str(), 360, 300);
  EXPECT_EQ(std::strlen(fonts.fontcommand), size_t(maxfontcommand));
  EXPECT_EQ(std::string(fonts.fontcommand), ("command /c MakeTeXP " + longname).substr(0, maxfontcommand));
}

// A job name is set as well, to show that nomakefonts wins: the commands go to the log and no job
// file is created.
TEST_F(missfonttest, noMakeFontsAppendsToTheLogAndNotTheJobFile) {
  drv.nomakefonts = true;
  drv.jobname = poolstring((dir_ + "/fonts.job").c_str());
  writefile(dir_ + "/missfont.log", "old line\n");
  // missfont.log is opened relative to the current directory, hence the change into dir_, where
  // the file with the old line waits.
  indirectory(dir_, [] {
    requestfont("cmr10", 360, 300);
    requestfont("cmr7", 250, 300);
  });
  // The log stays open after the requests, so its buffered lines must be flushed before the file
  // is read by name.
  std::fflush(fonts.missfontlog);
  EXPECT_EQ(readfile(dir_ + "/missfont.log"),
            "old line\ncommand /c MakeTeXP cmr10 360 300  1.200000000\n"
            "command /c MakeTeXP cmr7 250 300  0.833333333\n");
  std::string err = errtext();
  size_t first = err.find("Appending font creation commands to missfont.log\n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(err.find("Appending", first + 1), std::string::npos);   // said once
  EXPECT_EQ(fonts.jobfile, nullptr);
  EXPECT_NE(access((dir_ + "/fonts.job").c_str(), F_OK), 0);
  EXPECT_FALSE(closejobfile());
}

// The head with mode and output pattern is written once, ahead of the first font; the second
// request adds just its font line, and closejobfile writes the closing brace. Magnifications have
// six decimals here, so 280/300 gives 0.933333.
TEST_F(missfonttest, jobFileStartsTheJobAndListsEachFont) {
  std::string job = dir_ + "/fonts.job";
  drv.jobname = poolstring(job.c_str());
  paths.mfmode = "imagen";
  requestfont("cmr10", 280, 300);
  requestfont("cmsl10", 360, 300);
  EXPECT_TRUE(closejobfile());
  EXPECT_EQ(readfile(job),
            "input[dvidrv];\n{\ndriver=zarvo;\n"
            "mode=imagen[300];\n"
            "output=pk[c:\\texfonts\\pixel.lj\\@Rrdpi\\@f.pk];\n"
            "{font=cmr10; mag=0.933333;}\n"
            "{font=cmsl10; mag=1.200000;}\n"
            "}\n");
  // The first close left no job open, which the second call reports as false.
  EXPECT_FALSE(closejobfile());
}

// The path is cut at the first semicolon, then %b, %m and %% are replaced. An unknown %q stays
// whole in the pattern, unlike in the command template, and draws a warning even when silent is
// set. The mode line has one resolution when hres and vres agree and two when they differ.
TEST_F(missfonttest, jobOutputPatternFromTheFirstPkPathElement) {
  struct {
    const char* pkpath;
    int hres, vres;
    const char* mode;
    const char* output;
    const char* warning;
  } cases[] = {
      {"d:\\pk\\%b\\%m\\%%x%q;e:\\other", 300, 600, "mode=ljfour[300 600];\n",
       "output=pk[d:\\pk\\300\\ljfour\\%x%q];\n", "Unknown option %q in pk path\n"},
      {"plain", 600, 600, "mode=ljfour[600];\n", "output=pk[plain];\n", nullptr},
  };
  for (auto& c : cases) {
    std::string job = dir_ + "/p" + std::to_string(c.hres) + ".job";
    std::string before = errtext();
    drv.jobname = poolstring(job.c_str());
    paths.pkpath = c.pkpath;
    paths.mfmode = "ljfour";
    drv.hres = static_cast<int16_t>(c.hres);
    drv.vres = static_cast<int16_t>(c.vres);
    drv.silent = true;
    writejob("cmr10", 1.0);
    ASSERT_TRUE(closejobfile());
    EXPECT_EQ(readfile(job), std::string("input[dvidrv];\n{\ndriver=zarvo;\n") + c.mode + c.output +
                                 "{font=cmr10; mag=1.000000;}\n}\n");
    std::string err = errtext().substr(before.size());
    EXPECT_EQ(err, c.warning ? c.warning : "");
  }
}

// The pattern is cut at 127 characters, so the %f after 200 letters is not reached. The bracket
// and the font entry must still follow the shortened text intact.
TEST_F(missfonttest, jobPatternStopsAtItsBuffer) {
  std::string path(200, 'a');
  path += "%f";
  paths.pkpath = poolstring(path.c_str());
  std::string job = dir_ + "/long.job";
  drv.jobname = poolstring(job.c_str());
  writejob("cmr10", 1.0);
  ASSERT_TRUE(closejobfile());
  std::string text = readfile(job);
  // Adds 10 to step over "output=pk[" itself.
  size_t start = text.find("output=pk[") + 10;
  EXPECT_EQ(text.substr(start, text.find("];\n{font", start) - start), std::string(127, 'a'));
}

// A failed open leaves jobfile null, so the next writejob tries again with the name then in force.
// The font of the failed call is not remembered: cmr10 is absent from the file that cmr12 starts.
TEST_F(missfonttest, unopenableJobFileIsTriedAgainNextTime) {
  drv.jobname = poolstring((dir_ + "/missing/dir/x.job").c_str());
  writejob("cmr10", 1.0);
  EXPECT_EQ(fonts.jobfile, nullptr);
  drv.jobname = poolstring((dir_ + "/x.job").c_str());
  writejob("cmr12", 1.0);
  ASSERT_TRUE(closejobfile());
  std::string text = readfile(dir_ + "/x.job");
  EXPECT_EQ(text.find("cmr10"), std::string::npos);
  EXPECT_NE(text.find("{font=cmr12; mag=1.000000;}\n"), std::string::npos);
}

// An expected status of -1 means that askmakefonts returned instead of ending the run. Capital Y
// counts as yes, while n and end of input let the run go on.
TEST_F(missfonttest, endOfRunPromptStopsWithStatus8OnYes) {
  struct {
    const char* answer;
    int status;
  } cases[] = {{"y\n", 8}, {"Yes\n", 8}, {"n\n", -1}, {"", -1}};
  for (auto& c : cases) {
    drv.jobname = poolstring((dir_ + "/ask.job").c_str());
    writejob("cmr10", 1.0);
    char* outbuf = nullptr;
    size_t outlen = 0;
    drv.conout = open_memstream(&outbuf, &outlen);
    // fmemopen may refuse a size of zero, so the empty answer comes from an empty temporary file,
    // which gives end of file at the first read.
    drv.conin = *c.answer ? fmemopen(const_cast<char*>(c.answer), std::strlen(c.answer), "r")
                          : std::tmpfile();
    EXPECT_EQ(exitstatus([] { askmakefonts(); }), c.status) << c.answer;
    // The text and length of a memory stream are settled by closing or flushing it, so this comes
    // before outbuf is read; the buffer itself is freed by the test.
    std::fclose(drv.conout);
    std::fclose(drv.conin);
    drv.conout = stdout;
    drv.conin = stdin;
    EXPECT_EQ(std::string(outbuf, outlen), "Exit to make missing fonts now (y/n)? ");
    std::free(outbuf);
    // Whatever the answer, the job file must already end with its closing brace, as the user may
    // run it right after leaving.
    EXPECT_EQ(readfile(dir_ + "/ask.job").substr(readfile(dir_ + "/ask.job").size() - 2), "}\n");
  }
  // Without a job file there is nothing to ask.
  char* outbuf = nullptr;
  size_t outlen = 0;
  drv.conout = open_memstream(&outbuf, &outlen);
  // conin is the real stdin again here; the call must return without writing a prompt.
  askmakefonts();
  std::fclose(drv.conout);
  drv.conout = stdout;
  EXPECT_EQ(outlen, 0u);
  std::free(outbuf);
}

}  // namespace
