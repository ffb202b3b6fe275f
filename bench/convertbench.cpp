// Conversion benchmark: a long document converted by the program, beside
// the floor of any converter, measured side by side in the same run.
//
//   convertbench [-n RUNS] [-D DPI] [-r REPEATS] [-R] [-j0] [dir]
//
// The document is groff's bash man page repeated REPEATS times (56 by
// default: 5264 pages), set with the corpus's groff fonts by grodvi, as
// the corpus's own bash.dvi is (it is the same page once).  It is made on
// the first run and kept in the build directory.  Without the man page or
// grodvi, the corpus's bash.dvi is converted with -C REPEATS instead
// (collated copies: the same number of pages written, but planned once).
//
// The floor is what no conversion can avoid: reading the DVI file and
// writing a file of the size of our output, in 64 KiB blocks, in a child
// process like the conversion.  A second floor touches every byte once:
// each DVI byte read and each output byte written through the C library's
// buffered streams (getc and putc without locking), the least a converter
// that looks at every byte can do.  Each run times the floors and a
// conversion one after the other, so that all see the same machine.  Peak
// memory is the child's largest resident size, shown for the long document
// and for the single man page, to see that it does not grow with the pages.
//
// -R converts TeX's own dvi/standards.dvi (90 pages) of ../shared/realtex
// instead, with printer-resident Type 1 fonts: its font map, metric files
// and the font programs and encodings downloaded as header files; REPEATS
// (1 by default with -R) asks the program for that many collated copies.
// -j0 passes -j0 on: the font programs are sent whole instead of as the
// subsets the pages need.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct childrun {
  double seconds;
  long peakkb;
  bool ok;
};

template <class F>
childrun timechild(F&& child) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(child());
  int st = 0;
  struct rusage ru;
  wait4(pid, &st, 0, &ru);
  auto t1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss,
          WIFEXITED(st) && WEXITSTATUS(st) == 0};
}

long filesize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Reads the DVI file and writes `size` bytes, both in 64 KiB blocks.
int floorchild(const std::string& dvi, const std::string& out, long size) {
  static char buf[65536];
  int in = open(dvi.c_str(), O_RDONLY);
  if (in < 0) return 1;
  while (read(in, buf, sizeof buf) > 0) {
  }
  close(in);
  int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  std::memset(buf, '%', sizeof buf);
  for (long left = size; left > 0;) {
    long n = left < static_cast<long>(sizeof buf) ? left : static_cast<long>(sizeof buf);
    if (write(fd, buf, static_cast<size_t>(n)) != n) return 1;
    left -= n;
  }
  return close(fd) == 0 ? 0 : 1;
}

// Reads every byte of the DVI file and writes `size` bytes, one at a time.
int bytefloorchild(const std::string& dvi, const std::string& out, long size) {
  FILE* in = std::fopen(dvi.c_str(), "rb");
  if (!in) return 1;
  unsigned sum = 0;
  for (int c; (c = getc_unlocked(in)) != EOF;) sum += static_cast<unsigned>(c);
  std::fclose(in);
  FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) return 1;
  for (long i = 0; i < size; ++i) putc_unlocked(static_cast<int>('%' + (sum & 1)), f);
  return std::fclose(f) == 0 ? 0 : 1;
}

int convertchild(const std::vector<std::string>& args) {
  if (!freopen("/dev/null", "w", stderr)) return 127;
  if (chdir("/tmp") != 0) return 127;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(ZARVO_BINARY, argv.data());
  return 127;
}

// The long document; false when it cannot be made here.
bool makedocument(const std::string& corpus, int repeats, const std::string& dvi) {
  if (filesize(dvi) > 0) return true;
  const char* man = "/usr/share/man/man1/bash.1.gz";
  if (access(man, R_OK) != 0 || std::system("command -v grodvi >/dev/null 2>&1") != 0)
    return false;
  std::fprintf(stderr, "convertbench: making %s with groff\n", dvi.c_str());
  std::string cmd = "set -e; t=$(mktemp); zcat " + std::string(man) + " > \"$t.1\"; for i in $(seq " +
                    std::to_string(repeats) + "); do cat \"$t.1\"; done > \"$t.n\"; groff -F '" +
                    corpus + "/groff-font' -Tdvi -man \"$t.n\" > '" + dvi +
                    ".tmp' 2>/dev/null; rm -f \"$t\" \"$t.1\" \"$t.n\"; mv '" + dvi + ".tmp' '" +
                    dvi + "'";
  return std::system(cmd.c_str()) == 0 && filesize(dvi) > 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  int repeats = -1;
  bool resident = false, dirgiven = false;
  bool wholeprograms = false;   // -j0: font programs sent whole
  std::string dpi = "300";
  std::string corpus = ZARVO_SOURCE_DIR "/../shared/corpus";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-n") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "-D") && i + 1 < argc) dpi = argv[++i];
    else if (!std::strcmp(argv[i], "-r") && i + 1 < argc) repeats = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "-R")) resident = true;
    else if (!std::strcmp(argv[i], "-j0")) wholeprograms = true;
    else corpus = argv[i], dirgiven = true;
  }
  if (resident && !dirgiven) corpus = ZARVO_SOURCE_DIR "/../shared/realtex";
  if (repeats < 0) repeats = resident ? 1 : 56;
  if (runs < 1) runs = 1;
  if (repeats < 1) repeats = 1;
  std::string single = corpus + (resident ? "/dvi/standards.dvi" : "/dvi/bash.dvi");
  int singlepages = resident ? 90 : 94;
  if (access(single.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "convertbench: %s not found\n", single.c_str());
    return 1;
  }
  std::string dvi = ZARVO_BUILD_DIR "/bench-bash" + std::to_string(repeats) + ".dvi";
  std::vector<std::string> copies;
  if (resident) {
    dvi = single;
    if (repeats > 1) copies = {"-C", std::to_string(repeats)};
  } else if (!makedocument(corpus, repeats, dvi)) {
    std::fprintf(stderr, "convertbench: no bash man page or grodvi; -C %d of %s instead\n",
                 repeats, single.c_str());
    dvi = single;
    copies = {"-C", std::to_string(repeats)};
  }
  int pages = singlepages * repeats;

  setenv("TEXFONTS", (corpus + "/tfm").c_str(), 1);
  setenv("TEXPKS", (corpus + "/pk\\%ddpi\\%f.%p").c_str(), 1);
  if (resident) {
    setenv("ZARVOHEADERS", (ZARVO_SOURCE_DIR "/headers;" + corpus + "/type1;" + corpus + "/enc;" +
                            corpus + "/headers").c_str(), 1);
    setenv("TEXCONFIG", (corpus + "/map").c_str(), 1);
  } else {
    setenv("ZARVOHEADERS", ZARVO_SOURCE_DIR "/headers", 1);
    setenv("TEXCONFIG", "/nonexistent", 1);
  }
  setenv("HOME", "/nonexistent", 1);
  unsetenv("PRINTER");
  std::string tag = std::to_string(getpid());
  std::string outps = "/tmp/convertbench." + tag + ".ps";
  std::string floorfile = "/tmp/convertbench." + tag + ".floor";
  auto args = [&](const std::string& file, const std::vector<std::string>& extra) {
    std::vector<std::string> a = {"zarvo", "-q", "-D", dpi};
    if (wholeprograms) a.push_back("-j0");
    a.insert(a.end(), extra.begin(), extra.end());
    a.insert(a.end(), {"-o", outps, file});
    return a;
  };

  // The single document: peak memory at its own number of pages.
  childrun small = timechild([&] { return convertchild(args(single, {})); });
  // A first conversion warms the file cache and gives the output's size.
  childrun warm = timechild([&] { return convertchild(args(dvi, copies)); });
  long size = filesize(outps);
  if (!small.ok || !warm.ok || size <= 0) {
    std::fprintf(stderr, "convertbench: conversion failed\n");
    return 1;
  }
  std::vector<double> conversion, floor, bytefloor;
  long peakkb = warm.peakkb;
  for (int r = 0; r < runs; ++r) {
    childrun f = timechild([&] { return floorchild(dvi, floorfile, size); });
    childrun b = timechild([&] { return bytefloorchild(dvi, floorfile, size); });
    childrun c = timechild([&] { return convertchild(args(dvi, copies)); });
    if (!f.ok || !b.ok || !c.ok) {
      std::fprintf(stderr, "convertbench: run %d failed\n", r);
      return 1;
    }
    floor.push_back(f.seconds);
    bytefloor.push_back(b.seconds);
    conversion.push_back(c.seconds);
    peakkb = std::max(peakkb, c.peakkb);
  }
  std::remove(outps.c_str());
  std::remove(floorfile.c_str());

  double mc = median(conversion), mf = median(floor), mb = median(bytefloor);
  std::printf("%s%s, %d pages at %s dpi, %d runs (medians)\n",
              resident ? "standards.dvi, resident fonts, -C "
                       : dvi == single ? "bash.dvi -C " : "bash man page x",
              std::to_string(repeats).c_str(), pages, dpi.c_str(), runs);
  std::printf("  conversion %.3f s (%.3f ms per page), output %ld bytes\n", mc,
              1000 * mc / pages, size);
  std::printf("  floor      %.3f s (read %ld bytes of DVI, write %ld bytes, in blocks)\n", mf,
              filesize(dvi), size);
  std::printf("  byte floor %.3f s (the same, a byte at a time through getc and putc)\n", mb);
  std::printf("  conversion / floor: %.1f, conversion / byte floor: %.1f\n", mc / mf, mc / mb);
  std::printf("  peak memory %ld KiB at %d pages, %ld KiB at %d pages\n", peakkb, pages,
              small.peakkb, singlepages);
  return 0;
}
