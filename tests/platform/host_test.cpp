#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "platform/platform.h"
#include "testutil.h"

namespace {

const std::string earlytempdir = maketempdir();   // see tests/driver/paths_test.cpp

TEST(host, dosnamesbecomehostnames) {
  const std::string root = driveroot();
  struct {
    const char* dos;
    std::string host;
  } cases[] = {
      {"c:\\emtex\\ps\\tex.pro", root + "/c/emtex/ps/tex.pro"},
      {"C:\\x", root + "/c/x"},
      {"d:fonts\\a.tfm", root + "/d/fonts/a.tfm"},
      {"c:/mixed\\names", root + "/c/mixed/names"},
      {"rel\\dir\\f", "rel/dir/f"},
      {".\\f", "./f"},
      {"/abs/path", "/abs/path"},
      {"1:\\notadrive", "1:/notadrive"},
  };
  for (const auto& c : cases) EXPECT_EQ(hostname(c.dos), c.host) << c.dos;
}

TEST(host, opensfilesbutnotdirectories) {
  std::string dir = maketempdir();
  writefile(dir + "/f.txt", "hello");
  std::string dos = dir + "\\f.txt";
  FILE* f = hostopen(dos.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, 5, f), 5u);
  EXPECT_STREQ(buf, "hello");
  std::fclose(f);
  EXPECT_EQ(hostopen(dir.c_str(), "r"), nullptr);
  EXPECT_EQ(hostopen((dir + "\\missing").c_str(), "r"), nullptr);
}

// DOS names are blind to letter case: a name that is not there as spelled is
// looked for without regard to case, directory by directory, before the open
// fails.  A name there as spelled is opened as it is; files are made as spelled.
TEST(host, namesinanotherlettercasearefoundforreading) {
  std::string dir = maketempdir();
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/Sub/Deeper'").c_str()), 0);
  writefile(dir + "/Sub/Deeper/File.TXT", "file");
  writefile(dir + "/both.txt", "lower");
  writefile(dir + "/BOTH.TXT", "upper");
  struct {
    std::string dos;
    const char* content;   // null: not opened
  } cases[] = {
      {dir + "\\Sub\\Deeper\\File.TXT", "file"},
      {dir + "\\sub\\deeper\\file.txt", "file"},
      {dir + "/SUB/DEEPER/FILE.TXT", "file"},
      {dir + "\\both.txt", "lower"},
      {dir + "\\BOTH.TXT", "upper"},
      // Of two names that differ in case only, the first in byte order.
      {dir + "\\Both.txt", "upper"},
      {dir + "\\sub\\DEEPER", nullptr},       // a directory, whatever its spelling
      {dir + "\\sub\\nofile.txt", nullptr},
      {dir + "\\nodir\\file.txt", nullptr},
      {"C:\\EMTEX\\PS\\TEX.PRO", "%!"},   // an old configuration's spelling
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos);
    FILE* f = hostopen(c.dos.c_str(), "rb");
    if (!c.content) {
      EXPECT_EQ(f, nullptr);
      if (f) std::fclose(f);
      continue;
    }
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_GT(std::fread(buf, 1, std::strlen(c.content), f), 0u);
    std::fclose(f);
    EXPECT_STREQ(buf, c.content);
  }
  FILE* w = hostopen((dir + "\\SUB\\new.txt").c_str(), "w");
  EXPECT_EQ(w, nullptr);   // no folder SUB: writing takes the name as spelled
  if (w) std::fclose(w);
  writefile(dir + "/keep.txt", "keep");
  w = hostopen((dir + "\\KEEP.TXT").c_str(), "w");
  ASSERT_NE(w, nullptr);
  std::fclose(w);
  EXPECT_EQ(readfile(dir + "/keep.txt"), "keep");
  EXPECT_EQ(readfile(dir + "/KEEP.TXT"), "");
}

TEST(host, installeddriverootholdstheprologue) {
  // The build tree is laid out like an installation.
  FILE* f = hostopen("c:\\emtex\\ps\\tex.pro", "r");
  ASSERT_NE(f, nullptr) << driveroot();
  std::fclose(f);
}

class console : public zarvotest {};

TEST_F(console, promptgoestotheconsoleandtheanswercomesback) {
  char* outbuf = nullptr;
  size_t outlen = 0;
  drv.conout = open_memstream(&outbuf, &outlen);
  char input[] = "first line\nsecond\n";
  drv.conin = fmemopen(input, std::strlen(input), "r");
  char answer[4];
  EXPECT_TRUE(consoleask("Exit? ", answer, sizeof answer, drv.conout, drv.conin));
  EXPECT_STREQ(answer, "fir");   // at most size - 1 characters
  char line[64];
  EXPECT_TRUE(consoleask("Again: ", line, sizeof line, drv.conout, drv.conin));
  EXPECT_STREQ(line, "st line\n");
  EXPECT_TRUE(consoleask("", line, sizeof line, drv.conout, drv.conin));
  EXPECT_FALSE(consoleask("", line, sizeof line, drv.conout, drv.conin));   // end of input
  EXPECT_STREQ(line, "");
  std::fclose(drv.conout);
  std::fclose(drv.conin);
  EXPECT_EQ(std::string(outbuf, outlen), "Exit? Again: ");
  std::free(outbuf);
  drv.conout = stdout;
  drv.conin = stdin;
}

}  // namespace
