// DOS-style names on a POSIX host.
#include "platform/platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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

FILE* hostopen(const char* name, const char* mode) {
  std::string h = hostname(name);
  struct stat st;
  // A directory is not a file, even where fopen would open it.
  if (stat(h.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
  return std::fopen(h.c_str(), mode);
}

std::string workingdirectory() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return "";
  return buf;
}
