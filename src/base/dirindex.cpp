// Directory indexes of search trees: made once per run for each tree, from
// its ls-R file-name database or by walking it, and looked up by name.
#include "base/dirindex.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "base/base.h"
#include "base/paths.h"
#include "platform/platform.h"

dirindexstate dirindex;

void resetdirindex() {
  srcfree(dirindex.database);
  dirindex = dirindexstate{};
}

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string lowered(const std::string& s) {
  std::string l = s;
  for (char& c : l) c = lower(c);
  return l;
}

// Search order of relative directory names: component by component in byte
// order, a directory before everything below it ("a" < "a/z" < "a-b").
bool dirbefore(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned ca = a[i] == '/' ? 0 : static_cast<unsigned char>(a[i]) + 1u;
    unsigned cb = b[i] == '/' ? 0 : static_cast<unsigned char>(b[i]) + 1u;
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

// Puts the directories into search order (joining a directory listed twice)
// and the names into lookup order.
void complete(treeindex& index,
              std::vector<std::pair<std::string, std::vector<std::string>>>& dirs) {
  std::stable_sort(dirs.begin(), dirs.end(),
                   [](const auto& a, const auto& b) { return dirbefore(a.first, b.first); });
  index.dirs.clear();
  index.entries.clear();
  index.names.clear();
  index.keys.clear();
  for (size_t i = 0; i < dirs.size(); ++i) {
    if (index.dirs.empty() || index.dirs.back() != dirs[i].first) index.dirs.push_back(dirs[i].first);
    uint32_t d = static_cast<uint32_t>(index.dirs.size() - 1);
    for (const std::string& n : dirs[i].second) {
      treeindex::name e;
      e.dir = d;
      e.at = static_cast<uint32_t>(index.names.size());
      e.key = static_cast<uint32_t>(index.keys.size());
      index.names.append(n).push_back(0);
      index.keys.append(lowered(n)).push_back(0);
      index.entries.push_back(e);
    }
  }
  const char* keys = index.keys.data();
  std::stable_sort(index.entries.begin(), index.entries.end(),
                   [keys](const treeindex::name& a, const treeindex::name& b) {
                     int c = std::strcmp(keys + a.key, keys + b.key);
                     return c != 0 ? c < 0 : a.dir < b.dir;
                   });
}

// A directory name of an ls-R line, relative to the database's directory:
// false for one outside it or with "." or ".." components.
bool relativedir(const std::string& line, const std::string& lsrdir, std::string& rel) {
  std::string d;
  if (line == "." || line.compare(0, 2, "./") == 0) {
    d = line.size() > 2 ? line.substr(2) : "";
  } else if (line[0] == '/' && lsrdir == "/") {
    d = line;
  } else if (line[0] == '/') {
    if (line.compare(0, lsrdir.size(), lsrdir) != 0) return false;
    if (line.size() > lsrdir.size() && line[lsrdir.size()] != '/') return false;
    d = line.substr(lsrdir.size());
  } else {
    return false;
  }
  rel.clear();
  size_t at = 0;
  while (at <= d.size()) {
    size_t end = d.find('/', at);
    if (end == std::string::npos) end = d.size();
    std::string part = d.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    if (part == "." || part == "..") return false;
    if (!rel.empty()) rel += '/';
    rel += part;
  }
  return true;
}

}  // namespace

int32_t readdatabase(bytesource& s, treeindex& index) {
  std::vector<std::pair<std::string, std::vector<std::string>>> dirs;
  // Names before the first directory line are those of the database's own
  // directory.
  dirs.emplace_back("", std::vector<std::string>{});
  bool indir = true;
  int32_t dirlines = 0;
  bool first = true;
  char buf[maxdatabaseline + 2];
  for (;;) {
    int32_t n = srcline(s, buf, sizeof buf);
    if (n == 0) break;
    bool whole = buf[n - 1] == '\n';
    if (!whole && !srceof(s)) {
      // Longer than any name: the rest of the line is passed over.  A
      // directory line among them leaves its names out too.
      char rest[256];
      char last = buf[n - 1];
      int32_t k;
      while ((k = srcline(s, rest, sizeof rest)) > 0) {
        if (rest[k - 1] == '\n') {
          if (k > 1) last = rest[k - 2];
          break;
        }
        last = rest[k - 1];
      }
      if (last == '\r') last = 0;   // (a line end of two characters hides nothing)
      if (last == ':') indir = false;
      first = false;
      continue;
    }
    if (whole) --n;
    if (n > 0 && buf[n - 1] == '\r') --n;
    buf[n] = 0;
    bool comment = first && buf[0] == '%';   // the database's own first line
    first = false;
    if (n == 0 || comment) continue;
    if (std::memchr(buf, 0, static_cast<size_t>(n))) continue;
    std::string line(buf, static_cast<size_t>(n));
    if (line.back() == ':' && (line[0] == '.' || line[0] == '/')) {
      std::string rel;
      indir = relativedir(line.substr(0, line.size() - 1), index.root, rel);
      if (indir) {
        dirs.emplace_back(rel, std::vector<std::string>{});
        ++dirlines;
      }
      continue;
    }
    if (!indir || line == "." || line == ".." || line.find('/') != std::string::npos) continue;
    dirs.back().second.push_back(line);
  }
  index.fromdatabase = true;
  complete(index, dirs);
  return dirlines;
}

void walktree(treeindex& index) {
  std::vector<std::pair<std::string, std::vector<std::string>>> dirs;
  std::set<std::pair<unsigned long long, unsigned long long>> seen;
  // Depth first, each directory's subdirectories in byte order: a stack of
  // directories still to list, the next one on top.
  struct pending {
    std::string rel;
    int depth;
  };
  std::vector<pending> stack{{"", 0}};
  std::vector<hostentry> entries;
  while (!stack.empty()) {
    pending p = std::move(stack.back());
    stack.pop_back();
    std::string host = p.rel.empty() ? index.root : index.root + "/" + p.rel;
    // No file below a name this long could be opened.
    if (host.size() >= static_cast<size_t>(maxpathname)) continue;
    unsigned long long id[2];
    if (!hostlistdir(host, entries, id)) continue;
    // A directory reached again (through a symbolic link) is not walked again.
    if (!seen.insert({id[0], id[1]}).second) continue;
    std::vector<std::string> files, subdirs;
    for (hostentry& e : entries) (e.isdir ? subdirs : files).push_back(std::move(e.name));
    dirs.emplace_back(p.rel, std::move(files));
    if (p.depth >= maxtreedepth) continue;
    std::sort(subdirs.begin(), subdirs.end());
    for (size_t k = subdirs.size(); k-- > 0;)
      stack.push_back({p.rel.empty() ? subdirs[k] : p.rel + "/" + subdirs[k], p.depth + 1});
  }
  index.fromdatabase = false;
  complete(index, dirs);
}

namespace {

// True when the index lists the directory prefix (relative to its root),
// or is the index of that directory itself.
bool lists(const treeindex& x, const std::string& prefix) {
  if (prefix.empty()) return true;
  for (const std::string& d : x.dirs)
    if (d.compare(0, prefix.size(), prefix) == 0 && (d.size() == prefix.size() || d[prefix.size()] == '/'))
      return true;
  return false;
}

// The index for a tree whose root is host directory root: the ls-R of the
// root or of the nearest directory above it, else a walk of the root.  A
// database above the root that does not list it (made before the root was,
// or for another tree) is not the root's: the root is walked.
treeview maketree(const std::string& root) {
  std::string dir = root;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string prefix;
  for (std::string at = dir;;) {
    std::string lsr = (at == "/" ? "" : at) + "/ls-R";
    if (hostisfile(lsr)) {
      const treeindex* known = nullptr;
      for (const auto& x : dirindex.indexes)
        if (x->root == at && x->fromdatabase) known = x.get();
      if (known) {
        if (lists(*known, prefix)) return treeview{known, prefix};
        break;
      }
      FILE* f = tracedopen(lsr.c_str(), "rb");
      if (f) {
        auto index = std::make_unique<treeindex>();
        index->root = at;
        if (drv.debugmask & 2) std::fprintf(drv.err, "Reading file-name database %s\n", lsr.c_str());
        srcopenfile(dirindex.database, f, lsr.c_str(), srccontinue);
        int32_t dirlines = readdatabase(dirindex.database, *index);
        srcclose(dirindex.database);
        dirindex.databases++;
        if (dirlines > 0) {
          treeview v{index.get(), prefix};
          bool listed = lists(*index, prefix);
          dirindex.indexes.push_back(std::move(index));
          if (listed) return v;
          break;
        }
        messagef("%s names no directory; the tree %s is searched without it", lsr.c_str(),
                 root.c_str());
      }
      break;
    }
    size_t slash = at.find_last_of('/');
    if (slash == std::string::npos || at == "/") break;
    std::string part = at.substr(slash + 1);
    if (part == "." || part == "..") break;
    prefix = prefix.empty() ? part : part + "/" + prefix;
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  for (const auto& x : dirindex.indexes)
    if (x->root == dir && !x->fromdatabase) return treeview{x.get(), ""};
  auto index = std::make_unique<treeindex>();
  index->root = dir;
  if (drv.debugmask & 2) std::fprintf(drv.err, "Indexing the tree %s\n", dir.c_str());
  walktree(*index);
  dirindex.walked++;
  treeview v{index.get(), ""};
  dirindex.indexes.push_back(std::move(index));
  return v;
}

// True when dir (relative to the index) lies in the view's directory and
// the rest of it ends with the directories `want` (components in lower
// case, "/" between them); rest is then the part of dir below the view.
bool inview(const std::string& dir, const treeview& view, const std::string& want,
            std::string& rest) {
  const std::string& p = view.prefix;
  if (!p.empty()) {
    if (dir.compare(0, p.size(), p) != 0) return false;
    if (dir.size() > p.size() && dir[p.size()] != '/') return false;
    rest = dir.size() > p.size() ? dir.substr(p.size() + 1) : "";
  } else {
    rest = dir;
  }
  if (want.empty()) return true;
  if (rest.size() < want.size()) return false;
  size_t at = rest.size() - want.size();
  if (at > 0 && rest[at - 1] != '/') return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (lower(rest[at + i]) != want[i]) return false;
  return true;
}

}  // namespace

treeview findtree(const std::string& root) {
  for (const auto& t : dirindex.trees)
    if (t.first == root) return t.second;
  // From the file system's root, so that the databases above it are found.
  std::string full = root;
  if (full.empty() || full[0] != '/') {
    std::string cwd = workingdirectory();
    full = cwd + (full.empty() || full == "." ? "" : "/" + full);
  }
  treeview v = maketree(full);
  dirindex.trees.emplace_back(root, v);
  return v;
}

bool nexttreematch(const treeview& view, const std::string& rel, size_t& cursor,
                   std::string& dir, std::string& file) {
  const treeindex* x = view.index;
  if (!x) return false;
  // The file name, and the directories before it (in lower case).
  std::string want, base;
  {
    std::string parts;
    size_t at = 0;
    while (at <= rel.size()) {
      size_t end = rel.find_first_of("/\\", at);
      if (end == std::string::npos) end = rel.size();
      std::string part = rel.substr(at, end - at);
      at = end + 1;
      if (part.empty()) continue;
      if (!base.empty()) parts += (parts.empty() ? "" : "/") + base;
      base = part;
    }
    want = lowered(parts);
  }
  if (base.empty()) return false;
  std::string key = lowered(base);
  const char* keys = x->keys.data();
  auto lo = std::lower_bound(x->entries.begin(), x->entries.end(), key,
                             [keys](const treeindex::name& e, const std::string& k) {
                               return std::strcmp(keys + e.key, k.c_str()) < 0;
                             });
  size_t i = static_cast<size_t>(lo - x->entries.begin()) + cursor;
  while (i < x->entries.size() && key == keys + x->entries[i].key) {
    // The entries of one directory that differ in case only, together.
    uint32_t d = x->entries[i].dir;
    size_t j = i;
    const char* exact = nullptr;
    const char* least = nullptr;
    for (; j < x->entries.size() && x->entries[j].dir == d && key == keys + x->entries[j].key; ++j) {
      const char* n = x->names.data() + x->entries[j].at;
      if (base == n)
        exact = n;
      else if (!least || std::strcmp(n, least) < 0)
        least = n;
    }
    const char* best = exact ? exact : least;
    cursor = j - static_cast<size_t>(lo - x->entries.begin());
    std::string rest;
    if (inview(x->dirs[d], view, want, rest)) {
      dir = rest;
      file = best;
      return true;
    }
    i = j;
  }
  return false;
}
