// Conversion benchmark: runs the program on the corpus's long man page
// several times as a child process and reports the wall time (best and
// median) and the peak resident memory of the child.
//
//   convertbench [-n RUNS] [-D DPI] [-C COPIES] [-R] [dir]
//
// The directory defaults to ../shared/corpus beside the source tree; the
// document is dvi/bash.dvi (94 pages), set in PK fonts.  -R converts TeX's
// own dvi/standards.dvi (90 pages) of ../shared/realtex instead, with
// printer-resident Type 1 fonts: its font map, metric files and the font
// programs and encodings downloaded as header files.  -C asks the program for
// collated copies, so that -C 11 writes a document of 1034 pages.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  int runs = 5;
  std::string dpi = "300";
  std::string copies = "1";
  std::string corpus = ZARVO_SOURCE_DIR "/../shared/corpus";
  bool resident = false;
  bool dirgiven = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-n") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "-D") && i + 1 < argc) dpi = argv[++i];
    else if (!std::strcmp(argv[i], "-C") && i + 1 < argc) copies = argv[++i];
    else if (!std::strcmp(argv[i], "-R")) resident = true;
    else corpus = argv[i], dirgiven = true;
  }
  if (resident && !dirgiven) corpus = ZARVO_SOURCE_DIR "/../shared/realtex";
  const char* document = resident ? "standards.dvi" : "bash.dvi";
  int docpages = resident ? 90 : 94;
  if (runs < 1) runs = 1;
  std::string dvi = corpus + "/dvi/" + document;
  if (access(dvi.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "convertbench: %s not found\n", dvi.c_str());
    return 1;
  }
  std::string outps = "/tmp/convertbench." + std::to_string(getpid()) + ".ps";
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
  std::vector<double> times;
  long peakkb = 0;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      if (!freopen("/dev/null", "w", stderr)) _exit(127);
      if (chdir("/tmp") != 0) _exit(127);
      execl(ZARVO_BINARY, "zarvo", "-q", "-D", dpi.c_str(), "-C", copies.c_str(), "-o",
            outps.c_str(), dvi.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int st = 0;
    struct rusage ru;
    wait4(pid, &st, 0, &ru);
    auto t1 = std::chrono::steady_clock::now();
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
      std::fprintf(stderr, "conversion failed (status %d)\n", WEXITSTATUS(st));
      return 1;
    }
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
    peakkb = std::max(peakkb, ru.ru_maxrss);
  }
  FILE* f = std::fopen(outps.c_str(), "rb");
  long size = 0;
  if (f) {
    std::fseek(f, 0, SEEK_END);
    size = std::ftell(f);
    std::fclose(f);
  }
  std::remove(outps.c_str());
  std::sort(times.begin(), times.end());
  int pages = docpages * std::atoi(copies.c_str());
  std::printf("%s, %d pages at %s dpi, %d runs: best %.3f s, median %.3f s "
              "(%.1f ms per page), peak memory %ld KiB, output %ld bytes\n",
              document, pages, dpi.c_str(), runs, times.front(), times[times.size() / 2],
              1000 * times[times.size() / 2] / pages, peakkb, size);
  return 0;
}
