// What a command-line user relies on: --help and --version, standard
// output, no half-written output files (signals, runs side by side),
// messages that name the file and the reason, the line that says fonts
// were missing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dvibuilder.h"
#include "gsrender.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> cleanenv() {
  static std::string home = maketempdir();
  return {"HOME=" + home, "PRINTER=", "TEXCONFIG=", "ZARVOHEADERS=", "TEXINPUTS="};
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A folder with the sample document as s.dvi.
std::string sampledir() {
  std::string dir = maketempdir();
  writefile(dir + "/s.dvi", readfile(ZARVO_SOURCE_DIR "/sample/sample.dvi"));
  return dir;
}

// The names in a folder, sorted.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(userrun, helpandversiononstandardoutput) {
  runresult usage = runzarvo({"-?"}, maketempdir(), cleanenv());
  // A configuration file that would stop any run does not stop these.
  std::string dir = maketempdir();
  writefile(dir + "/config.ps", "D 5\n");
  std::vector<std::string> env = cleanenv();
  env.push_back("TEXCONFIG=" + dir);
  runresult help = runzarvo({"-q", "--help", "x.dvi"}, dir, env);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // The usage lines of -?, which writes them after the banner to standard error.
  const std::string banner = "This is zarvo 5.495\n";
  ASSERT_EQ(usage.err.substr(0, banner.size()), banner);
  std::string lines = usage.err.substr(banner.size());
  lines = lines.substr(0, lines.find(banner));
  EXPECT_EQ(help.out, lines);
  EXPECT_EQ(help.out.substr(0, 43), "     Usage: zarvo [options] filename[.dvi]\n");
  runresult version = runzarvo({"--version"}, dir, env);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zarvo 5.495\n");
  EXPECT_EQ(version.err, "");
  // Without them the configuration file is read (and fails).
  EXPECT_EQ(runzarvo({"-q", "x.dvi"}, dir, env).status, 1);
}

// -o - writes to standard output what -f writes there; only the command
// line comment differs.
TEST(userrun, minusoutputisstandardoutput) {
  std::string dir = sampledir();
  auto body = [](std::string ps) {
    size_t at = ps.find("%ZARVOCommandLine:");
    if (at != std::string::npos) ps.erase(at, ps.find('\n', at) - at);
    return ps;
  };
  runresult f = runzarvo({"-q", "-f", "s.dvi"}, dir, cleanenv());
  ASSERT_EQ(f.status, 0) << f.err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-q", "-o", "-", "s.dvi"}, {"-q", "s.dvi", "-o-"}}) {
    SCOPED_TRACE(args[1] + args.back());
    runresult o = runzarvo(args, dir, cleanenv());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_GT(o.out.size(), 10000u);
    EXPECT_TRUE(body(o.out) == body(f.out));
  }
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"s.dvi"}));   // no file named "-" or s.ps
  // Separate section files cannot go to standard output.
  runresult i = runzarvo({"-q", "-i", "-o", "-", "s.dvi"}, dir, cleanenv());
  EXPECT_EQ(i.status, 1);
  EXPECT_TRUE(has(i.err, "! need an output file name to specify separate files")) << i.err;
}

// A conversion stopped by a signal in the middle of its output leaves no
// file behind, and an output file of that name as it was.
TEST(userrun, signalsleavenohalfwrittenfile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    std::string dir = sampledir();
    writefile(dir + "/s.ps", "the old document\n");
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stderr)) _exit(127);
      for (const auto& e : cleanenv()) putenv(const_cast<char*>(e.c_str()));
      // Signals a caller ignores stay ignored (nohup); these tests need them.
      signal(sig, SIG_DFL);
      // A hundred thousand pages: more than can be written before the signal.
      execl(ZARVO_BINARY, "zarvo", "-q", "-b", "1000", "-C", "100", "s.dvi",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    // The signal comes once the output is under way: a temporary file (or,
    // were the output written in place, the old file) has grown.
    std::string temp;
    bool inplace = false;
    for (int i = 0; i < 2000 && temp.empty() && !inplace; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::error_code ec;
      inplace = fs::file_size(dir + "/s.ps", ec) != 17;
      for (const auto& name : listing(dir))
        if (name.rfind("s.ps.", 0) == 0 && fs::file_size(dir + "/" + name, ec) > 300000)
          temp = name;
    }
    EXPECT_FALSE(temp.empty()) << "no output under way in a temporary file";
    kill(pid, temp.empty() ? SIGKILL : sig);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 128 + sig);
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"s.dvi", "s.ps"}));
    EXPECT_EQ(readfile(dir + "/s.ps"), "the old document\n");
  }
}

// Two conversions into one file at the same time: the file holds one whole
// document, which Ghostscript renders to its last page.
TEST(userrun, simultaneousrunsleaveonedocument) {
  if (!havegs()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  std::string dir = sampledir();
  // Documents of different lengths, so that one written over the other in
  // place would show.
  runresult first, second;
  auto run = [&](const char* pages) {
    return runzarvo({"-q", "-b", pages, "s.dvi", "-o", "both.ps"}, dir, cleanenv());
  };
  std::thread a([&] { first = run("600"); });
  std::thread b([&] { second = run("400"); });
  a.join();
  b.join();
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"both.ps", "s.dvi"}));
  std::string ps = readfile(dir + "/both.ps");
  EXPECT_EQ(ps.find("%!PS-Adobe-2.0"), 0u);
  EXPECT_EQ(ps.find("%%Creator:", 20), std::string::npos);   // one document header
  EXPECT_EQ(ps.find("%%Trailer"), ps.rfind("%%Trailer"));
  EXPECT_EQ(ps.substr(ps.size() - 6), "%%EOF\n");
  gsresult gs = gsrender({dir + "/both.ps"}, 10);
  EXPECT_FALSE(gs.errors) << gs.log;
  size_t pages = ps.find("%%Pages: 600\n") != std::string::npos ? 600 : 400;
  EXPECT_EQ(gs.pages.size(), pages);
}

// A fatal message after the output began still gives a whole document in
// place of the old one; a failure before it leaves the old one alone.
TEST(userrun, fatalrunsreplaceonlywithafinisheddocument) {
  std::string dir = sampledir();
  writefile(dir + "/out.ps", "old\n");
  // Too little printer memory for the fonts: fatal while planning.
  writefile(dir + "/config.ps", "m 30000\n");
  std::vector<std::string> env = cleanenv();
  env.push_back("TEXCONFIG=" + dir);
  runresult r = runzarvo({"-q", "s.dvi", "-o", "out.ps"}, dir, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readfile(dir + "/out.ps"), "old\n");
  // A special that is fatal on the second page, after the first was written.
  fs::remove(dir + "/config.ps");
  dvibuilder b;
  b.pre();
  for (int k = 1; k <= 2; ++k) {
    b.bop(k);
    b.putrule(65536, 65536);
    if (k == 2) b.special("em:line 1,2");
    b.eop();
  }
  ASSERT_TRUE(b.save(dir + "/bad.dvi"));
  r = runzarvo({"-q", "bad.dvi", "-o", "out.ps"}, dir, cleanenv());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "em: point 1 not defined")) << r.err;
  std::string ps = readfile(dir + "/out.ps");
  EXPECT_TRUE(has(ps, "%%Page: 1 1\n"));
  EXPECT_EQ(ps.substr(ps.size() - 6), "%%EOF\n");
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"bad.dvi", "out.ps", "s.dvi"}));
}

// A path written the way of this platform, with ":", finds the fonts.
TEST(userrun, colonseparatedpathsfindthefonts) {
  std::string dir = sampledir();
  const std::string fonts = ZARVO_SOURCE_DIR "/sample/fonts";
  std::vector<std::string> env = cleanenv();
  env.push_back("TEXFONTS=" + dir + "/none:" + fonts + "/tfm");
  env.push_back("TEXPKS=" + dir + "/none/%f.%p:" + fonts + "/pk/%ddpi/%f.%p");
  runresult r = runzarvo({"-q", "s.dvi"}, dir, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readfile(dir + "/s.ps").substr(0, 14), "%!PS-Adobe-2.0");
}

// The finished file keeps the permissions of the one it replaces, and a new
// one gets those of any new file; what is not a plain file is written as it
// is, never replaced.
TEST(userrun, replacedfileskeeptheirkind) {
  std::string dir = sampledir();
  writefile(dir + "/old.ps", "old\n");
  fs::permissions(dir + "/old.ps", fs::perms(0640));
  writefile(dir + "/target.ps", "target\n");
  fs::create_symlink("target.ps", dir + "/link.ps");
  struct {
    const char* name;
    const char* umask;
    unsigned mode;
  } cases[] = {{"old.ps", "022", 0640}, {"new.ps", "022", 0644}, {"other.ps", "077", 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runresult r = runshell("cd '" + dir + "' && umask " + c.umask + " && HOME=" + dir +
                           " PRINTER= " ZARVO_BINARY " -q s.dvi -o " + c.name);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(static_cast<unsigned>(fs::status(dir + "/" + c.name).permissions()), c.mode);
    EXPECT_EQ(readfile(dir + "/" + c.name).substr(0, 14), "%!PS-Adobe-2.0");
  }
  // Through a symbolic link: the link stays, its target gets the document.
  EXPECT_EQ(runzarvo({"-q", "s.dvi", "-o", "link.ps"}, dir, cleanenv()).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir + "/link.ps"));
  EXPECT_EQ(readfile(dir + "/target.ps").substr(0, 14), "%!PS-Adobe-2.0");
  // A device stays the device.
  EXPECT_EQ(runzarvo({"-q", "s.dvi", "-o", "/dev/null"}, dir, cleanenv()).status, 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"link.ps", "new.ps", "old.ps", "other.ps",
                                                    "s.dvi", "target.ps"}));
}

// A name so long that no temporary name fits beside it is written in place.
TEST(userrun, namesatthelengthlimitarewritteninplace) {
  std::string dir = sampledir();
  std::string name = std::string(250, 'n') + ".ps";
  runresult r = runzarvo({"-q", "s.dvi", "-o", name}, dir, cleanenv());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readfile(dir + "/" + name).substr(0, 14), "%!PS-Adobe-2.0");
  EXPECT_EQ(listing(dir), (std::vector<std::string>{name, "s.dvi"}));
}

// A write that fails (here: past the file size limit) leaves the old file
// as it was, no temporary file, and says why.
TEST(userrun, afailedwritekeepstheoldfile) {
  std::string dir = sampledir();
  writefile(dir + "/out.ps", "old\n");
  runresult r = runshell("cd '" + dir + "' && trap '' XFSZ && ulimit -f 16 && HOME=" + dir +
                         " PRINTER= " ZARVO_BINARY " -q s.dvi -o out.ps");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "zarvo: Problems with file writing; probably disk full (out.ps: File too "
                         "large).\n"))
      << r.out;
  EXPECT_EQ(readfile(dir + "/out.ps"), "old\n");
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"out.ps", "s.dvi"}));
  // Standard output is named as such.
  r = runshell("cd '" + dir + "' && HOME=" + dir + " PRINTER= " ZARVO_BINARY
               " -q s.dvi -o - >/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "zarvo: Problems with file writing; probably disk full (standard output: No "
                   "space left on device).\n");
}

// Files that cannot be opened are named, with the system's reason.
TEST(userrun, messagesnamethefileandthereason) {
  std::string dir = sampledir();
  writefile(dir + "/plain", "a file, not a folder\n");
  struct {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{"sampel.dvi"}, "zarvo: ! DVI file can't be opened (sampel.dvi: No such file or directory).\n"},
      {{"s.dvi", "-o", "nofolder/s.ps"},
       "zarvo: ! couldn't open PostScript file (nofolder/s.ps: No such file or directory)\n"},
      {{"s.dvi", "-o", "plain/s.ps"},
       "zarvo: ! couldn't open PostScript file (plain/s.ps: Not a directory)\n"},
      {{"s.dvi", "-o", "."}, "zarvo: ! couldn't open PostScript file (.: Is a directory)\n"},
      {{"-h", "extra.pro", "s.dvi"},
       "zarvo: ! Couldn't find header file extra.pro (along .;c:\\emtex\\ps: No such file or "
       "directory)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    runresult r = runzarvo(args, dir, cleanenv());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.text);
  }
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"plain", "s.dvi"}));
}

// Fonts that are not found leave their characters blank; the run ends with
// a line that says how many, and where they are listed.  The exit status
// stays 0.
TEST(userrun, missingfontsaresummedupattheend) {
  std::string dir = sampledir();
  std::vector<std::string> env = cleanenv();
  env.push_back("TEXPKS=" + dir + "/nofonts/%f.%p");
  struct {
    std::vector<std::string> args;
    std::string last;
  } cases[] = {
      {{"s.dvi"}, "the messages above name them"},
      {{"-M", "s.dvi"}, "their commands are in missfont.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    runresult r = runzarvo(c.args, dir, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "pk not found, characters will be left blank (along " + dir +
                               "/nofonts/%f.%p: No such file or directory).\n"))
        << r.err;
    std::string tail = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_TRUE(has(tail, " fonts not found, characters left blank: " + c.last + "\n")) << tail;
    EXPECT_EQ(tail.substr(0, 7), "zarvo: ");
  }
  // A document whose fonts are all there ends without it.
  runresult r = runzarvo({"s.dvi"}, dir, cleanenv());
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(has(r.err, "not found")) << r.err;
}

}  // namespace
