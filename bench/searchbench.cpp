// Search benchmark: the font map of a distribution and the directory index
// of a search tree.
//
//   searchbench [-n RUNS] [-m LINES] [-f FILES]
//
// Font map: a generated map of LINES lines (10,000 by default) is read as
// the main map is read (the buckets reversed before and after), and every
// name in it is looked up, and as many names that are not in it.
//
// Directory index: a tree of FILES files (50,000 by default: 250 folders
// of 200 files, two levels deep) is made in the build directory on the
// first run and kept.  Each run makes the tree's index once by walking it
// and once from its ls-R, then opens 1,000 of its files through the tree
// element; beside it, the same files opened through a path that names
// their folders (no tree, no index), which is what a conversion without
// "//" elements does.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/dirindex.h"
#include "base/paths.h"
#include "driver/config.h"
#include "driver/driver.h"
#include "fonts/fontmap.h"
#include "treewriter.h"

namespace {

using clock_ = std::chrono::steady_clock;
double since(clock_::time_point t0) {
  return std::chrono::duration<double>(clock_::now() - t0).count();
}
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void fresh() {
  resetall();
  makepool();
}

std::string mapname(int i) { return "font" + std::to_string(i * 7919 % 1000003); }

void mapbench(int runs, int lines) {
  std::string dir = ZARVO_BUILD_DIR "/benchmap";
  std::string map;
  for (int i = 0; i < lines; ++i) {
    std::string n = std::to_string(i);
    map += mapname(i) + " PostScriptFont" + n + " \"" + n + " SlantFont\" <enc" +
           std::to_string(i % 50) + ".enc <font" + n + ".pfb\n";
  }
  writetreefile(dir + "/psfonts.map", map);
  std::vector<double> load, hit, miss;
  for (int r = 0; r < runs; ++r) {
    fresh();
    paths.configpath = dir.c_str();
    auto t0 = clock_::now();
    reversebuckets();
    readfontmap(nullptr);
    reversebuckets();
    load.push_back(since(t0));
    std::vector<std::string> names, others;
    for (int i = 0; i < lines; ++i) names.push_back(mapname(i));
    for (int i = 0; i < lines; ++i) others.push_back("other" + std::to_string(i));
    t0 = clock_::now();
    int found = 0;
    for (const std::string& n : names) found += findresident(n.c_str()) != nullptr;
    hit.push_back(since(t0) / lines);
    t0 = clock_::now();
    for (const std::string& n : others) found += findresident(n.c_str()) != nullptr;
    miss.push_back(since(t0) / lines);
    if (found != lines) std::fprintf(stderr, "searchbench: %d of %d names found\n", found, lines);
  }
  std::printf("font map of %d lines (%.0f KB), %d runs (medians)\n", lines, map.size() / 1000.0,
              runs);
  std::printf("  reading the map         %8.2f ms\n", median(load) * 1e3);
  std::printf("  lookup of a name in it  %8.3f us\n", median(hit) * 1e6);
  std::printf("  lookup of another name  %8.3f us\n", median(miss) * 1e6);
  std::printf("  pool blocks             %8d\n", drv.poolblocks);
}

void treebench(int runs, int files) {
  const int perfolder = 200;
  int folders = (files + perfolder - 1) / perfolder;
  std::string root = ZARVO_BUILD_DIR "/benchtree" + std::to_string(files);
  struct stat st;
  if (stat((root + "/ls-R").c_str(), &st) != 0) {
    std::fprintf(stderr, "searchbench: making %d files in %s\n", files, root.c_str());
    for (int k = 0; k < files; ++k) {
      int f = k / perfolder;
      writetreefile(root + "/tree/group" + std::to_string(f / 16) + "/folder" + std::to_string(f) +
                        "/file" + std::to_string(k) + ".tfm",
                    "");
    }
    // The database lies in the folder above the tree: the walked tree is
    // the same without it.
    writelsr(root);
  }
  std::string tree = root + "/tree//";
  std::string db = root + "/tree";
  std::vector<std::string> names, plainpaths;
  for (int k = 0; k < 1000; ++k) {
    int i = (k * 7919) % files;
    int f = i / perfolder;
    names.push_back("file" + std::to_string(i) + ".tfm");
    plainpaths.push_back(root + "/tree/group" + std::to_string(f / 16) + "/folder" +
                         std::to_string(f));
  }
  std::vector<double> walk, database, lookup, plain;
  for (int r = 0; r < runs; ++r) {
    fresh();
    treeindex x;
    x.root = db;
    auto t0 = clock_::now();
    walktree(x);
    walk.push_back(since(t0));
    fresh();
    t0 = clock_::now();
    treeview v = findtree(db);
    database.push_back(since(t0));
    if (!v.index || !v.index->fromdatabase || v.index->entries.size() < static_cast<size_t>(files))
      std::fprintf(stderr, "searchbench: the database was not used\n");
    t0 = clock_::now();
    for (const std::string& n : names) {
      FILE* f = search(tree.c_str(), n.c_str(), "rb");
      if (!f) std::fprintf(stderr, "searchbench: %s not found\n", n.c_str());
      else std::fclose(f);
    }
    lookup.push_back(since(t0) / names.size());
    t0 = clock_::now();
    for (size_t k = 0; k < names.size(); ++k) {
      FILE* f = search(plainpaths[k].c_str(), names[k].c_str(), "rb");
      if (!f) std::fprintf(stderr, "searchbench: %s not found\n", names[k].c_str());
      else std::fclose(f);
    }
    plain.push_back(since(t0) / names.size());
    if (!dirindex.trees.empty() && dirindex.indexes.size() != 1)
      std::fprintf(stderr, "searchbench: %zu indexes\n", dirindex.indexes.size());
  }
  std::printf("tree of %d files in %d folders, %d runs (medians)\n", files, folders, runs);
  std::printf("  index by walking the tree      %8.1f ms\n", median(walk) * 1e3);
  std::printf("  index from the ls-R above it   %8.1f ms\n", median(database) * 1e3);
  std::printf("  opening a file through //      %8.2f us\n", median(lookup) * 1e6);
  std::printf("  opening it through its folder  %8.2f us\n", median(plain) * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7, lines = 10000, files = 50000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "-n")) runs = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "-m")) lines = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "-f")) files = std::atoi(argv[i + 1]);
  }
  if (runs < 1 || lines < 1 || files < 1) {
    std::fprintf(stderr, "usage: searchbench [-n RUNS] [-m LINES] [-f FILES]\n");
    return 2;
  }
  mapbench(runs, lines);
  treebench(runs, files);
  return 0;
}
