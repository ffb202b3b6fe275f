/*
 * Gives tests two ways to exercise the program. In process, the fixture resets the global state
 * around drv, makes exits throw zarvoexit, and points diagnostics and output at memory buffers
 * that errtext and output read back. Out of process, runzarvo and runshell fork a child, wait for
 * it and return its exit status and what it wrote. Directories from maketempdir hold the files
 * involved and go at the end of the test program. The other functions locate the shared corpus and
 * tools, or word the reason why a test cannot run.
 */
#include "testutil.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "driver/driver.h"
#include "output/output.h"
#include "platform/platform.h"

namespace {
void throwexit(int status) { throw zarvoexit{status}; }

// The directories to remove at exit.  Defined before the cleaner, so that it
// is destroyed after the cleaner has used it.
std::vector<std::string> dirs;
std::vector<std::string>& tempdirs() { return dirs; }
struct cleanup {
  // Runs at static destruction, so directories outlive every test that made them. Setting
  // ZARVO_KEEP_TEMP to any value, even an empty one, keeps them for inspection. A failed removal
  // is ignored.
  ~cleanup() {
    if (std::getenv("ZARVO_KEEP_TEMP")) return;
    for (auto& d : dirs) {
      std::string cmd = "rm -rf '" + d + "'";
      if (std::system(cmd.c_str()) != 0) {
      }
    }
  }
} cleaner;
}  // namespace

void zarvotest::SetUp() {
  // The reset comes first, so the hook and the memory stream are installed on top of the fresh
  // state.
  resetall();
  drv.exithook = throwexit;
  drv.err = open_memstream(&errbuf_, &errlen_);
}

void zarvotest::TearDown() {
  // A document left open goes, with its temporary file.
  if (drv.outfile && drv.outfile != stdout && !hostdiscard(drv.outfile)) std::fclose(drv.outfile);
  drv.outfile = nullptr;
  std::free(outbuf_);
  outbuf_ = nullptr;
  outlen_ = 0;
  if (drv.dvistream && drv.dvistream != stdin) std::fclose(drv.dvistream);
  drv.dvistream = nullptr;
  // The stream is closed before its buffer is freed: fclose still flushes into the buffer and
  // stores its final address in errbuf_.
  std::fclose(drv.err);
  drv.err = stderr;
  std::free(errbuf_);
  errbuf_ = nullptr;
  resetall();
}

std::string zarvotest::errtext() {
  // open_memstream brings errbuf_ and errlen_ up to date only on a flush or close, so reading them
  // without this could give a stale pointer or length.
  std::fflush(drv.err);
  return std::string(errbuf_, errlen_);
}

void zarvotest::startpool() { makepool(); }

void zarvotest::captureoutput() {
  // A document left open goes, with its temporary file.
  if (drv.outfile && drv.outfile != stdout && !hostdiscard(drv.outfile)) std::fclose(drv.outfile);
  std::free(outbuf_);
  outbuf_ = nullptr;
  outlen_ = 0;
  // The stream keeps the addresses of these two members and updates them as it grows, so they must
  // stay in place until it is closed.
  outopen(open_memstream(&outbuf_, &outlen_));
}

std::string zarvotest::output() {
  outflush();
  return outbuf_ ? std::string(outbuf_, outlen_) : std::string();
}

std::string maketempdir() {
  char tmpl[] = "/tmp/zarvotest.XXXXXX";
  char* d = mkdtemp(tmpl);
  if (!d) throw std::runtime_error("mkdtemp failed");
  // mkdtemp fills in the template in place and returns a pointer to that local array, so the path
  // is copied into strings here and in the return value.
  tempdirs().push_back(d);
  return d;
}

void writefile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

std::string readfile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string shareddir() {
  const char* e = std::getenv("ZARVO_SHARED");
  std::string d = e ? e : ZARVO_SOURCE_DIR "/../shared";
  struct stat st;
  // A directory counts as shared only if it holds an entry named corpus; otherwise the result is
  // empty even when ZARVO_SHARED is set.
  if (stat((d + "/corpus").c_str(), &st) != 0) return "";
  return d;
}

bool noskip() {
  const char* e = std::getenv("ZARVO_NOSKIP");
  // Unset, empty and exactly "0" mean off; any other value, "no" included, means on.
  return e && *e && std::string(e) != "0";
}

std::string sharedmissing() {
  if (!shareddir().empty()) return "";
  const char* e = std::getenv("ZARVO_SHARED");
  // The path is worked out again because shareddir returns only "" on failure, which does not tell
  // where it looked.
  std::string d = e ? e : ZARVO_SOURCE_DIR "/../shared";
  return "../shared is missing: no corpus at " + d + "/corpus" +
         (e ? " (ZARVO_SHARED)" : "");
}

std::string toolsmissing(const std::vector<std::string>& tools) {
  std::string missing;
  for (const std::string& t : tools) {
    bool there;
    // "python3:PIL" loses its first 8 characters and is tested by importing PIL; any other name is
    // looked up with command -v. If gs and PIL are both absent, the result is "not installed: gs,
    // python3:PIL".
    if (t.compare(0, 8, "python3:") == 0)
      there = runshell("/usr/bin/python3 -c 'import " + t.substr(8) + "' 2>/dev/null").status == 0;
    else
      there = runshell("command -v '" + t + "' >/dev/null 2>&1").status == 0;
    if (!there) missing += (missing.empty() ? "" : ", ") + t;
  }
  return missing.empty() ? "" : "not installed: " + missing;
}

const std::vector<std::string>& renderingtools() {
  static const std::vector<std::string> t = {"gs", "dvisvgm", "rsvg-convert", "python3:PIL",
                                             "python3:numpy"};
  return t;
}

namespace {
// Reads until end of file or an error, then closes fd, so the caller must not close it again.
std::string slurp(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
  close(fd);
  return s;
}
}  // namespace

runresult runzarvo(const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& env, const std::string& input) {
  std::string dir = maketempdir();
  std::string in = dir + "/stdin", out = dir + "/stdout", err = dir + "/stderr";
  writefile(in, input);
  pid_t pid = fork();
  if (pid == 0) {
    // Failures in the child leave through _exit, which skips static destructors; a plain exit
    // would run the cleaner here and delete the parent's temporary directories.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    // putenv keeps the pointer instead of copying, which works because the strings in env live
    // until execv replaces the process.
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    if (!freopen(in.c_str(), "r", stdin) || !freopen(out.c_str(), "w", stdout) ||
        !freopen(err.c_str(), "w", stderr))
      _exit(127);
    std::vector<char*> argv;
    std::string prog = ZARVO_BINARY;
    argv.push_back(const_cast<char*>(prog.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  struct rusage usage = {};
  // wait4 reports the resource usage of this one child, where getrusage would mix in the children
  // waited for earlier.
  wait4(pid, &st, 0, &usage);
  runresult r;
  // A child killed by a signal gets 128 plus the signal number, as in a shell: signal 11 gives
  // 139.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.peakkb = usage.ru_maxrss;
  r.out = readfile(out);
  r.err = readfile(err);
  return r;
}

runresult runshell(const std::string& command) {
  int fd[2];
  if (pipe(fd) != 0) return {-1, "", ""};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd[1], 1);
    // Both streams share the pipe, so error text arrives in out, mixed with normal output, and err
    // stays empty.
    dup2(fd[1], 2);
    close(fd[0]);
    close(fd[1]);
    execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its write end, or slurp would never see end of file. The pipe is then
  // drained before waitpid, since a child with more output than the pipe holds would block and
  // never exit.
  close(fd[1]);
  runresult r;
  r.out = slurp(fd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

std::string corpus() { return shareddir() + "/corpus"; }
std::string tools() { return shareddir() + "/tools"; }

std::vector<std::string> corpusenv(const std::string& dir) {
  // PRINTER is given an empty value instead of being left out, because the entries only add to or
  // replace the inherited environment.
  return {"TEXFONTS=" + corpus() + "/tfm", "VFFONTS=" + corpus() + "/vf",
          "TEXPKS=" + corpus() + "/pk\\%ddpi\\%f.%p",
          "ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers;" ZARVO_BUILD_DIR
          "/share/zarvo/drives/c/emtex/ps;" + corpus() + "/figures",
          "TEXINPUTS=" + corpus() + "/figures;" + corpus() + "/images;.",
          "TEXCONFIG=" + dir, "HOME=" + dir, "PRINTER="};
}
