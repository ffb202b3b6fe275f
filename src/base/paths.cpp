// Search paths: defaults, environment overrides, and opening a file along a
// path of ";"-separated directories (or file-name patterns for bitmap fonts).
#include "base/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base.h"
#include "base/dirindex.h"
#include "platform/platform.h"

pathstate paths;

void resetpaths() {
  paths = pathstate{};
  resetdirindex();
}

const char* pathelementend(const char* p) {
  const char* start = p;
  for (; *p; ++p) {
    if (*p == ';') break;
    bool drive = p == start + 1 && (((*start | 0x20) >= 'a' && (*start | 0x20) <= 'z'));
    if (*p == ':' && !drive) break;
  }
  return p;
}

const char* mergepath(const char* value, const char* current) {
  if (!value) return current;
  if (!current) current = "";
  // An empty element of value (leading, trailing or doubled ";", or an empty
  // value) stands for the path as it was.
  std::string s;
  for (const char* p = value;;) {
    const char* e = pathelementend(p);
    if (e == p)
      s += current;
    else
      s.append(p, e);
    if (!*e) break;
    s += *e;   // the separator as it was written
    p = e + 1;
  }
  return poolstring(s.c_str());
}

const char* envpath(const char* variable, const char* current) {
  return mergepath(std::getenv(variable), current);
}

void readenvpaths(int which) {
  if (which == 0) {
    paths.configpath = envpath("TEXCONFIG", paths.configpath);
    return;
  }
  paths.tfmpath = envpath("TEXFONTS", paths.tfmpath);
  const char* pk = std::getenv("TEXPKS");
  if (!pk) pk = std::getenv("TEXPACKED");
  if (!pk) pk = std::getenv("PKFONTS");
  paths.pkpath = mergepath(pk, paths.pkpath);
  paths.vfpath = envpath("VFFONTS", paths.vfpath);
  paths.figpath = envpath("TEXINPUTS", paths.figpath);
  paths.headerpath = envpath("ZARVOHEADERS", paths.headerpath);
  paths.pictpath = envpath("TEXPICTS", paths.pictpath);
}

FILE* tracedopen(const char* name, const char* mode) {
  if (drv.debugmask & 64) std::fprintf(drv.err, "<%s(%s)> ", name, mode);
  FILE* f = hostopen(name, mode);
  int reason = errno;
  if (drv.debugmask & 64) std::fputs(f ? "succeeded\n" : "failed\n", drv.err);
  errno = reason;
  return f;
}

namespace {

const char* homedirectory() {
  if (!paths.homedir) {
    const char* h = std::getenv("HOME");
    paths.homedir = poolstring(h ? h : ".");
  }
  return paths.homedir;
}

// A candidate file name, checked against the 256-byte buffer before every
// append.
struct candidate {
  char buf[maxpathname];
  int len = 0;
  void add(const char* s, size_t n) {
    if (len + n + 1 > static_cast<size_t>(maxpathname))
      message("! overran allocated storage in search()");
    std::memcpy(buf + len, s, n);
    len += static_cast<int>(n);
    buf[len] = 0;
  }
  void add(const char* s) { add(s, std::strlen(s)); }
};

// A name from the root (with either separator) or with a drive letter is
// opened as it is, without the path.
bool directname(const char* name) {
  return name[0] == '\\' || name[0] == '/' ||
         (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':');
}

// Starts a candidate for the element at p (which ends at its separator):
// a leading "~" stands for the home directory; returns the rest of the element.
const char* startelement(candidate& c, const char* p) {
  c.len = 0;
  c.buf[0] = 0;
  if (*p == '~') {
    const char* u = p + 1;
    // After "~" a ":" can only be a separator.
    while (*u && *u != ';' && *u != ':' && *u != '\\' && *u != '/') ++u;
    if (u != p + 1) message("! ~username in path???");
    c.add(homedirectory());
    ++p;
  }
  return p;
}

void finishcandidate(candidate& c, const char* name) {
  if (c.len == 0) c.add(".");
  if (*name) {
    if (c.buf[c.len - 1] != '\\') c.add("\\");
    c.add(name);
  }
}

// Remembers the first failure that is not a plain absence.
void notefailure(const char* candidate) {
  if (errno == ENOENT || paths.searchfailed[0]) return;
  paths.searcherrno = errno;
  std::snprintf(paths.searchfailed, sizeof paths.searchfailed, "%s", candidate);
}

FILE* tracedcandidate(const char* candidate, const char* mode) {
  FILE* f = tracedopen(candidate, mode);
  if (!f) notefailure(candidate);
  return f;
}

void startsearch() {
  paths.searchfailed[0] = 0;
  paths.searcherrno = 0;
}

FILE* trycandidate(const candidate& c, const char* mode) {
  if (drv.debugmask & 2) std::fprintf(drv.err, "Trying to open %s\n", c.buf);
  return tracedcandidate(c.buf, mode);
}

// Search trees.  An element that holds two directory separators in a row
// ("//" as in today's TeX distributions, or "\\") or "!!" (as on MS-DOS)
// after its first character names a tree: the directory before the mark
// and every directory below it.  What follows the mark (a file name pattern
// in a bitmap font path, or directories) is looked for below any directory
// of the tree.  Returns the mark, or null for an element that names one
// directory.
const char* treemark(const char* p, const char* e) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  for (const char* q = p + 1; q + 1 < e; ++q)
    if ((sep(q[0]) && sep(q[1])) || (q[0] == '!' && q[1] == '!')) return q;
  return nullptr;
}

// The part of an element after its tree mark: further separators skipped.
const char* aftermark(const char* mark, const char* e) {
  const char* q = mark + 2;
  while (q < e && (*q == '\\' || *q == '/')) ++q;
  return q;
}

// Opens name (after the element's part rel, either may be empty) in the
// tree whose root is in c: the directories of the tree in their order, each
// one tried as a candidate of its own.  c then holds the name opened.
FILE* searchtree(candidate& c, const std::string& rel, const char* name, const char* mode) {
  while (c.len > 1 && (c.buf[c.len - 1] == '\\' || c.buf[c.len - 1] == '/')) c.buf[--c.len] = 0;
  if (c.len == 0) c.add(".");
  std::string whole = rel;
  if (*name) {
    if (!whole.empty()) whole += '\\';
    whole += name;
  }
  std::string root = hostdirectory(c.buf);
  if (root.empty() || whole.empty()) return nullptr;
  treeview view = findtree(root);
  const int base = c.len;
  size_t cursor = 0;
  std::string dir, file;
  while (nexttreematch(view, whole, cursor, dir, file)) {
    c.len = base;
    c.buf[base] = 0;
    for (char& ch : dir)
      if (ch == '/') ch = '\\';
    if (!dir.empty()) {
      c.add("\\");
      c.add(dir.c_str());
    }
    c.add("\\");
    c.add(file.c_str());
    if (FILE* f = trycandidate(c, mode)) return f;
  }
  return nullptr;
}

const char* choosemfmode() {
  if (!paths.mfmode) {
    switch (drv.hres) {
      case 300: paths.mfmode = "imagen"; break;
      case 400: paths.mfmode = "nexthi"; break;
      case 635: paths.mfmode = "linolo"; break;
      case 1270: paths.mfmode = "linohi"; break;
      case 2540: paths.mfmode = "linosuper"; break;
      default: message("! MF mode not set, but used in pk path");
    }
  }
  return paths.mfmode;
}

}  // namespace

FILE* search(const char* path, const char* name, const char* mode) {
  startsearch();
  if (directname(name)) {
    FILE* f = tracedcandidate(name, mode);
    if (f && (name[0] == '\\' || name[0] == '/'))
      std::snprintf(paths.foundname, sizeof paths.foundname, "%s", name);
    return f;
  }
  if (!path) path = "";
  candidate c;
  for (const char* p = path;;) {
    const char* element = p;
    const char* e = pathelementend(element);
    p = startelement(c, p);
    FILE* f;
    if (const char* mark = treemark(element, e)) {
      c.add(p, mark - p);
      const char* rest = aftermark(mark, e);
      f = searchtree(c, std::string(rest, e), name, mode);
    } else {
      c.add(p, e - p);
      finishcandidate(c, name);
      f = trycandidate(c, mode);
    }
    if (f) {
      std::memcpy(paths.foundname, c.buf, c.len + 1);
      return f;
    }
    if (!*e) return nullptr;
    p = e + 1;
  }
}

namespace {

// Writes the element's characters from p to e into c with the format
// characters replaced; true when there was one.
bool expandformat(candidate& c, const char* p, const char* e, const char* fontname, int dpi) {
  bool formatted = false;
  for (; p < e; ++p) {
    if (*p != '%') {
      c.add(p, 1);
      continue;
    }
    formatted = true;
    char num[16];
    switch (++p < e ? *p : 0) {
      case '%': c.add("%"); break;
      case 'b': std::snprintf(num, sizeof num, "%d", drv.hres); c.add(num); break;
      case 'd': std::snprintf(num, sizeof num, "%d", dpi); c.add(num); break;
      case 'f': c.add(fontname ? fontname : ""); break;
      case 'm': c.add(choosemfmode()); break;
      case 'p': c.add("pk"); break;
      default: message("! bad format character in pk path");
    }
  }
  return formatted;
}

}  // namespace

FILE* formatsearch(const char* path, const char* name, const char* mode,
                   const char* fontname, int dpi) {
  startsearch();
  if (directname(name)) return tracedcandidate(name, mode);
  if (!path) path = "";
  candidate c;
  for (const char* p = path;;) {
    const char* element = p;
    const char* e = pathelementend(element);
    p = startelement(c, p);
    FILE* f;
    if (const char* mark = treemark(element, e)) {
      // The tree's root and the pattern below it, each with its format
      // characters; a pattern names the file itself.
      bool formatted = expandformat(c, p, mark, fontname, dpi);
      candidate rest;
      rest.buf[0] = 0;
      formatted |= expandformat(rest, aftermark(mark, e), e, fontname, dpi);
      f = searchtree(c, rest.buf, formatted ? "" : name, mode);
    } else {
      // An element with format characters names the file itself.
      bool formatted = expandformat(c, p, e, fontname, dpi);
      finishcandidate(c, formatted ? "" : name);
      f = trycandidate(c, mode);
    }
    if (f) return f;
    if (!*e) return nullptr;
    p = e + 1;
  }
}

std::string searchreason(const char* path, const char* name) {
  if (paths.searchfailed[0])
    return std::string(paths.searchfailed) + ": " + std::strerror(paths.searcherrno);
  std::string where =
      name && directname(name) ? std::string(name) : "along " + std::string(path ? path : "");
  return where + ": " + std::strerror(ENOENT);
}

bool documentname(const char* name) {
  if (!drv.safemode) return true;
  if (name[0] == '\\' || name[0] == '/' || name[0] == '~') return false;
  if (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':') return false;
  // Either separator divides components: the host takes both.
  for (const char* p = name; *p;) {
    const char* e = p;
    while (*e && *e != '\\' && *e != '/') ++e;
    if (e - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *e ? e + 1 : e;
  }
  return true;
}

bool documentfile(const char* name) {
  if (documentname(name)) return true;
  if (paths.refused.insert(name).second)
    messagef("Secure mode: file %s named by the document is not read (only relative names "
             "without \"..\")", name);
  return false;
}

const char* areapath(const char* area) {
  std::string s;
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  for (const char* p = area; *p; ++p) {
    if (!s.empty() && ((sep(*p) && sep(s.back())) || (*p == '!' && s.back() == '!'))) continue;
    s += *p;
  }
  return poolstring(s.c_str());
}
