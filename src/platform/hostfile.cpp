// DOS-style names on a POSIX host.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#ifndef ZARVO_DRIVES_REL
#define ZARVO_DRIVES_REL "share/zarvo/drives"
#endif

const std::string& driveroot() {
  static std::string root;
  if (root.empty()) {
    if (const char* e = std::getenv("ZARVO_DRIVES"); e && *e) {
      root = e;
    } else {
      char exe[PATH_MAX];
      ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
      std::string dir = ".";
      if (n > 0) {
        exe[n] = 0;
        dir = exe;
        dir = dir.substr(0, dir.find_last_of('/'));
      }
      root = dir + "/../" ZARVO_DRIVES_REL;
    }
  }
  return root;
}

std::string hostname(const char* name) {
  std::string s;
  if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    s = driveroot();
    s += '/';
    s += static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    if (name[2] != '\\' && name[2] != '/') s += '/';
    name += 2;
  }
  for (; *name; ++name) s += *name == '\\' ? '/' : *name;
  return s;
}

namespace {

bool sameletters(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// The host name of an existing file or folder that h names when letter case
// is ignored, component by component; "" when there is none.  Components
// that exist as spelled are taken as they are; of several names that differ
// in case only, the first in byte order is taken, so the choice does not
// depend on the order in which the folder lists them.
std::string caseblind(const std::string& h) {
  std::string found = h[0] == '/' ? "/" : "";
  size_t at = 0;
  while (at < h.size()) {
    size_t end = h.find('/', at);
    if (end == std::string::npos) end = h.size();
    std::string part = h.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    std::string exact = found + part;
    struct stat st;
    if (lstat(exact.c_str(), &st) != 0) {
      DIR* d = opendir(found.empty() ? "." : found.c_str());
      if (!d) return "";
      std::string best;
      while (dirent* e = readdir(d))
        if (sameletters(e->d_name, part.c_str()) && (best.empty() || best > e->d_name))
          best = e->d_name;
      closedir(d);
      if (best.empty()) return "";
      exact = found + best;
    }
    found = at < h.size() ? exact + "/" : exact;
  }
  return found;
}

}  // namespace

FILE* hostopen(const char* name, const char* mode) {
  std::string h = hostname(name);
  struct stat st;
  // A directory is not a file, even where fopen would open it.
  bool there = stat(h.c_str(), &st) == 0;
  if (there && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  // A named pipe is opened without waiting for a writer, which might never
  // come: read, it ends where its writer stops (at once without one).
  if (there && S_ISFIFO(st.st_mode) && mode[0] == 'r') {
    int fd = open(h.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, mode);
    if (!f) close(fd);
    return f;
  }
  FILE* f = std::fopen(h.c_str(), mode);
  // The names are DOS names, which are blind to letter case: one that is not
  // there as spelled is looked for once more without regard to case.  Files
  // to be written are made as spelled.
  if (f || errno != ENOENT || mode[0] != 'r' || h.empty()) return f;
  std::string other = caseblind(h);
  if (other.empty() || other == h) {
    errno = ENOENT;
    return nullptr;
  }
  if (stat(other.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  return std::fopen(other.c_str(), mode);
}

void guardstandardstreams() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free descriptor is this one.
      int n = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (n >= 0 && n != fd) close(n);
    }
}

std::string workingdirectory() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return "";
  return buf;
}

bool hostlistdir(const std::string& dir, std::vector<hostentry>& entries,
                 unsigned long long identity[2]) {
  entries.clear();
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  struct stat st;
  if (fstat(dirfd(d), &st) != 0) {
    closedir(d);
    return false;
  }
  identity[0] = static_cast<unsigned long long>(st.st_dev);
  identity[1] = static_cast<unsigned long long>(st.st_ino);
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    hostentry h;
    h.name = e->d_name;
    if (e->d_type == DT_DIR) {
      h.isdir = true;
    } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      // Where the entry leads: a link to a directory is walked like one.
      std::string full = dir + "/" + h.name;
      h.isdir = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(std::move(h));
  }
  closedir(d);
  return true;
}

std::string hostdirectory(const char* name) {
  std::string h = hostname(name);
  if (h.empty()) h = ".";
  struct stat st;
  if (stat(h.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? h : "";
  if (errno != ENOENT) return "";
  std::string other = caseblind(h);
  if (other.empty() || stat(other.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return other;
}

bool hostisfile(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
