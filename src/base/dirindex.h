// Directory indexes of search trees: a path element that ends in "//" or
// "!!" names a directory and every directory below it.  The names in such
// a tree are looked up in an index built once per run, the first time the
// tree is searched: from the tree's file-name database ("ls-R", in the
// tree's root or a directory above it), else by walking the tree.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bytesource.h"

// The index of one directory and everything below it.
struct treeindex {
  std::string root;                 // host name of the directory indexed
  bool fromdatabase = false;        // read from root's ls-R, not walked
  // Directories relative to root, "" for root itself, "/" between their
  // components; in search order once the index is complete: the directory
  // itself first, then its subdirectories in byte order, depth first.
  std::vector<std::string> dirs;
  struct name {
    uint32_t dir;                   // into dirs
    uint32_t at;                    // the name in `names`, terminated
    uint32_t key;                   // the same in `keys`, in lower case
  };
  std::vector<name> entries;        // by key, then by directory order
  std::string names;
  std::string keys;
};

// A tree of a path element: an index and the part of it the element names
// (the directory relative to the index's root; "" for all of it).
struct treeview {
  const treeindex* index = nullptr;
  std::string prefix;
};

constexpr int maxtreedepth = 100;         // directories walked below a root
constexpr int maxdatabaseline = 1024;     // bytes of an ls-R line taken in full

// The tree below the host directory `root` (which must exist): its index
// is made on the first call for that directory, or for the directory above
// it whose ls-R it comes from; later calls give the same one.
treeview findtree(const std::string& root);

// Where rel (a name relative to the tree, "/" or "\" between components;
// the last one a file name) lies in the tree: one directory after another
// in search order, letter case ignored as in every file name.  Call with
// cursor 0, then with the cursor it leaves; each call gives the next
// directory that holds the name as a relative directory name (below the
// view's own directory, "" for it) and the file's name as spelled there
// (the exact spelling where the directory has it, else the first of its
// names that differ in case only, in byte order).  False when there are
// no more.
bool nexttreematch(const treeview& view, const std::string& rel, size_t& cursor,
                   std::string& dir, std::string& file);

// Reads a file-name database (an ls-R file of the directory lsrdir) from s
// into index, whose root is lsrdir: names are kept only for directories
// below lsrdir (given as "./dir:" or as absolute names inside lsrdir).
// Lines that are no names (too long, holding zero bytes) are passed over.
// Returns the number of directory lines taken.  Completes the index.
int32_t readdatabase(bytesource& s, treeindex& index);
// Walks the host directory index.root into index and completes it.
void walktree(treeindex& index);

struct dirindexstate {
  std::vector<std::unique_ptr<treeindex>> indexes;
  // The trees of the path elements searched so far: root and its view.
  std::vector<std::pair<std::string, treeview>> trees;
  bytesource database;                    // the ls-R being read
  int32_t walked = 0;                     // trees walked (for the tests)
  int32_t databases = 0;                  // ls-R files read
};
extern dirindexstate dirindex;
void resetdirindex();
