// Output files on the host: a document written to a named file goes to a
// temporary file in the same folder first, renamed over the target when the
// document is complete, so that the target holds either its old contents
// or a whole new document.  SIGINT, SIGTERM and SIGHUP remove the temporary
// file and end the process with status 128 plus the signal number.
#include "platform/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The one output file in progress.  The signal handler reads tempname, so
// it is a plain buffer, complete before `pending` is set.
struct outputfilestate {
  char tempname[PATH_MAX + 16] = {};
  char target[PATH_MAX + 1] = {};
  FILE* stream = nullptr;
  volatile sig_atomic_t pending = 0;
};
outputfilestate ofs;

const int caught[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeandexit(int sig) {
  if (ofs.pending) unlink(ofs.tempname);
  _exit(128 + sig);
}

// Blocks the caught signals while the state changes hands.
struct signalguard {
  sigset_t old;
  signalguard() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : caught) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old);
  }
  ~signalguard() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

}  // namespace

void hostcatchsignals() {
  struct sigaction sa = {};
  sa.sa_handler = removeandexit;
  sigemptyset(&sa.sa_mask);
  for (int s : caught) sigaddset(&sa.sa_mask, s);
  for (int s : caught) {
    struct sigaction old;
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &sa, nullptr);
  }
}

FILE* hostcreate(const char* name) {
  std::string h = hostname(name);
  struct stat st;
  bool exists = stat(h.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  // A device, a pipe or a link is written as it is: renaming a new file over
  // it would replace it instead of writing to it.
  struct stat lst;
  if ((exists && !S_ISREG(st.st_mode)) ||
      (lstat(h.c_str(), &lst) == 0 && !S_ISREG(lst.st_mode)) || h.size() > PATH_MAX)
    return std::fopen(h.c_str(), "w");
  // A file that may not be written is not replaced either.
  if (exists && access(h.c_str(), W_OK) != 0) return nullptr;
  std::string temp = h + ".zarvoXXXXXX";
  int fd;
  {
    signalguard guard;
    std::memcpy(ofs.tempname, temp.c_str(), temp.size() + 1);
    fd = mkstemp(ofs.tempname);
    if (fd >= 0) ofs.pending = 1;
  }
  if (fd < 0) {
    // No room for a file beside it (a folder that may not be written, a
    // name at the length limit): a target that can be written is written
    // in place, as it always could be.
    int e = errno;
    if (e == EACCES || e == EPERM || e == EROFS || e == ENAMETOOLONG) {
      if (FILE* f = std::fopen(h.c_str(), "w")) return f;
      if (e != ENAMETOOLONG) e = errno;
    }
    errno = e;
    return nullptr;
  }
  // The finished file gets the permissions (and owner) of the one it
  // replaces, or those a new file gets.
  if (exists) {
    fchmod(fd, st.st_mode & 07777);
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Only the owner can be kept; the contents are what matters.
    }
  } else {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  FILE* f = fdopen(fd, "w");
  if (!f) {
    int e = errno;
    hostdiscard(nullptr);
    close(fd);
    errno = e;
    return nullptr;
  }
  std::memcpy(ofs.target, h.c_str(), h.size() + 1);
  ofs.stream = f;
  return f;
}

bool hostfinish(FILE* f, bool keep) {
  if (!f || f != ofs.stream) return f && std::fclose(f) == 0;
  ofs.stream = nullptr;
  bool ok = std::fclose(f) == 0;
  if (!ok || !keep) {
    int e = errno;
    hostdiscard(nullptr);
    errno = e;
    return ok;
  }
  signalguard guard;
  ok = std::rename(ofs.tempname, ofs.target) == 0;
  int e = errno;
  if (!ok) unlink(ofs.tempname);
  ofs.pending = 0;
  errno = e;
  return ok;
}

bool hostdiscard(FILE* f) {
  bool closed = f && f == ofs.stream;
  if (closed) {
    ofs.stream = nullptr;
    std::fclose(f);
  }
  signalguard guard;
  if (ofs.pending) unlink(ofs.tempname);
  ofs.pending = 0;
  return closed;
}

bool hostreopen(FILE*& f) {
  if (!f || f != ofs.stream) return false;
  std::fclose(f);
  f = std::fopen(ofs.tempname, "a");
  ofs.stream = f;
  if (!f) hostdiscard(nullptr);
  return true;
}

const char* hosttempname() { return ofs.pending ? ofs.tempname : nullptr; }
