#include "fuzzrun.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/bytesource.h"
#include "base/dirindex.h"
#include "base/paths.h"
#include "driver/driver.h"
#include "dvibuilder.h"
#include "platform/platform.h"

namespace {
struct runend {
  int status;
};
void throwexit(int status) { throw runend{status}; }
}  // namespace

namespace {
std::string dir;
// The console's input for the next run (standard input when null).
FILE* consoleinput = nullptr;

void writebytes(const std::string& name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void setup() {
  if (dir.empty()) {
    char tmpl[] = "/tmp/zarvofuzz.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    // The directory goes with the process: replays run as tests.
    std::atexit([] { std::filesystem::remove_all(dir); });
    // The sample's fonts and our prologues, so that runs get past the
    // font loading into the pages.  FUZZ_CORPUS names the shared corpus
    // instead, for replays of its documents (and mutations of them), whose
    // fonts are there.
    const char* corpus = std::getenv("FUZZ_CORPUS");
    if (corpus) {
      setenv("TEXFONTS", (std::string(corpus) + "/tfm").c_str(), 1);
      setenv("TEXPKS", (std::string(corpus) + "/pk/%ddpi/%f.%p").c_str(), 1);
    } else {
      setenv("TEXFONTS", ZARVO_SOURCE_DIR "/sample/fonts/tfm", 1);
      setenv("TEXPKS", ZARVO_SOURCE_DIR "/sample/fonts/pk/%ddpi/%f.%p", 1);
    }
    // texc.pro (-Z) is made by the build, where it stages the prologues.
    setenv("ZARVOHEADERS", ZARVO_SOURCE_DIR "/headers;" ZARVO_BUILD_DIR "/share/zarvo/drives/c/emtex/ps", 1);
    setenv("TEXCONFIG", (dir + "/none").c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    unsetenv("PRINTER");
    // Runs write missfont.log into the working directory.
    if (chdir(dir.c_str()) != 0) std::abort();
  }
}

}  // namespace

int fuzzconvert(const uint8_t* data, size_t size, const char* suffix,
                std::initializer_list<const char*> options) {
  setup();
  std::string name = dir + "/input" + suffix;
  writebytes(name, data, size);

  std::vector<std::string> args = {"zarvo"};
  for (const char* o : options) args.push_back(o);
  args.push_back(name);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  resetall();
  drv.exithook = throwexit;
  // FUZZ_VERBOSE keeps the program's messages, to see why a run ended.
  FILE* sink = std::fopen("/dev/null", "w");
  if (!std::getenv("FUZZ_VERBOSE")) drv.err = sink;
  drv.conout = sink;
  if (consoleinput) drv.conin = consoleinput;
  int status;
  try {
    status = zarvomain(static_cast<int>(args.size()), argv.data());
  } catch (const runend& e) {
    status = e.status;
  }
  // A document left open goes, with its temporary file.
  if (drv.outfile && drv.outfile != stdout && !hostdiscard(drv.outfile)) std::fclose(drv.outfile);
  drv.outfile = nullptr;
  if (drv.dvistream) std::fclose(drv.dvistream);
  drv.dvistream = nullptr;
  std::fclose(sink);
  resetall();
  return status;
}

int fuzzfont(const uint8_t* data, size_t size, bool pk) {
  setup();
  std::string fonts = dir + "/fonts";
  std::string res = fonts + "/300dpi";
  static bool made = false;
  if (!made) {
    std::system(("mkdir -p '" + res + "'").c_str());
    made = true;
  }
  if (pk) {
    writebytes(res + "/fz.pk", data, size);
    setenv("TEXPKS", (fonts + "/%ddpi/%f.%p").c_str(), 1);
    setenv("TEXFONTS", (dir + "/none").c_str(), 1);
  } else {
    // No PK file: the font gets its widths from the TFM file alone.
    writebytes(fonts + "/fz.tfm", data, size);
    setenv("TEXPKS", (dir + "/none").c_str(), 1);
    setenv("TEXFONTS", fonts.c_str(), 1);
  }

  // One page setting codes 0..255 in font 0 (10pt).
  dvibuilder d;
  d.pre(25400000, 473628672, 1000, "");
  d.bop();
  d.fntdef(0, 0, 10 << 16, 10 << 16, "fz");
  d.fnt(0);
  for (int c = 0; c < 256; ++c) d.setchar(c);
  d.eop();
  std::vector<uint8_t> bytes = d.finish();
  int status = fuzzconvert(bytes.data(), bytes.size(), ".dvi", {"-q", "-M", "-o", "/dev/null"});
  // Once more as an encapsulated page, whose box reads the TFM file's
  // heights and depths, with the glyphs compressed and only the used
  // rasters kept.
  int again = fuzzconvert(bytes.data(), bytes.size(), ".dvi", {"-q", "-M", "-E", "-Z", "-a", "-o", "/dev/null"});
  return status != 0 ? status : again;
}

int fuzzvirtual(const uint8_t* data, size_t size) {
  setup();
  std::string fonts = dir + "/vf";
  static bool made = false;
  if (!made) {
    std::system(("mkdir -p '" + fonts + "'").c_str());
    made = true;
  }
  writebytes(fonts + "/fz.vf", data, size);
  setenv("VFFONTS", fonts.c_str(), 1);

  // Font 0 at 10pt: its lower half set and a few codes put, then its upper half.
  int status = 0;
  for (int half = 0; half < 2; ++half) {
    dvibuilder d;
    d.pre(25400000, 473628672, 1000, "");
    d.bop();
    d.fntdef(0, 0, 10 << 16, 10 << 16, "fz");
    d.fnt(0);
    for (int c = 128 * half; c < 128 * half + 128; ++c) d.setchar(c);
    if (half == 0)
      for (int c : {0, 65, 127}) d.putchar(c);
    d.eop();
    std::vector<uint8_t> bytes = d.finish();
    status = fuzzconvert(bytes.data(), bytes.size(), ".dvi", {"-q", "-M", "-o", "/dev/null"});
  }
  return status;
}

int fuzzspecials(const uint8_t* data, size_t size) {
  setup();
  writebytes(dir + "/fz.eps", data, size);
  // Header specials may name the figure file too.
  setenv("ZARVOHEADERS", (std::string(ZARVO_SOURCE_DIR "/headers;") + dir).c_str(), 1);
  std::vector<std::string> texts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      // The number of specials a page holds is kept moderate, so that a
      // run stays short.
      if (texts.size() == 256) break;
      texts.emplace_back();
    } else {
      texts.back() += static_cast<char>(data[i]);
    }
  }
  dvibuilder d;
  d.pre(25400000, 473628672, 1000, "");
  d.fntdef(0, 0, 10 << 16, 10 << 16, "rm-lmr10");
  for (int page = 1; page <= 3; ++page) {
    d.bop(page);
    d.fnt(0);
    for (const std::string& t : texts) {
      d.setchar('A');
      d.special(t);
      d.putrule(1 << 16, 4 << 16);
    }
    d.eop();
  }
  std::vector<uint8_t> bytes = d.finish();
  fuzzconvert(bytes.data(), bytes.size(), ".dvi", {"-q", "-M", "-o", "/dev/null"});
  return fuzzconvert(bytes.data(), bytes.size(), ".dvi",
                     {"-q", "-M", "-R", "-r", "-S", "1", "-o", "/dev/null"});
}

int fuzzpicture(const uint8_t* data, size_t size) {
  setup();
  for (const char* suffix : {".pcx", ".msp", ".bmp"}) writebytes(dir + "/fz" + suffix, data, size);
  // The pictures are found in the working directory, the run's directory.
  setenv("TEXINPUTS", ".", 1);
  dvibuilder d;
  d.pre(25400000, 473628672, 1000, "");
  d.bop();
  d.special("em:graph fz.pcx");
  d.special("em:graph fz.msp,1in,0.5in");
  d.special("em:graph fz.bmp 2cm 1cm");
  d.eop();
  std::vector<uint8_t> bytes = d.finish();
  return fuzzconvert(bytes.data(), bytes.size(), ".dvi", {"-q", "-o", "/dev/null"});
}

int fuzzfontmap(const uint8_t* data, size_t size) {
  setup();
  std::string maps = dir + "/maps";
  static bool made = false;
  if (!made) {
    std::filesystem::create_directories(maps);
    for (const char* f : {"/fz.pfb", "/fz.pfa", "/fz.enc"}) writebytes(dir + f, nullptr, 0);
    made = true;
  }
  writebytes(maps + "/psfonts.map", data, size);
  setenv("TEXCONFIG", maps.c_str(), 1);
  setenv("ZARVOHEADERS", (ZARVO_SOURCE_DIR "/headers;" + dir).c_str(), 1);
  dvibuilder d;
  d.pre(25400000, 473628672, 1000, "");
  d.bop();
  const char* names[] = {"rm-lmr10", "rm-lmbx10", "rm-lmri10", "fz"};
  for (int k = 0; k < 4; ++k) {
    d.fntdef(k, 0, 10 << 16, 10 << 16, names[k]);
    d.fnt(k);
    for (int c : {'A', 'b', '1'}) d.setchar(c);
  }
  d.eop();
  std::vector<uint8_t> bytes = d.finish();
  int status = fuzzconvert(bytes.data(), bytes.size(), ".dvi", {"-q"});
  setenv("TEXCONFIG", (dir + "/none").c_str(), 1);
  setenv("ZARVOHEADERS", ZARVO_SOURCE_DIR "/headers", 1);
  return status;
}

int fuzzdatabase(const uint8_t* data, size_t size) {
  setup();
  resetall();
  drv.exithook = throwexit;
  FILE* sink = std::fopen("/dev/null", "w");
  if (!std::getenv("FUZZ_VERBOSE")) drv.err = sink;
  int status = 0;
  try {
    makepool();
    treeindex x;
    x.root = "/fz";
    bytesource s;
    srcopenmemory(s, data, static_cast<int32_t>(size), "ls-R", srccontinue);
    readdatabase(s, x);
    srcfree(s);
    // Names of the index itself, a few with their folders, in other case.
    std::vector<std::string> names = {"a", "ls-R", "", "/", "a/b/c"};
    for (size_t i = 0; i < x.entries.size() && names.size() < 40; i += 1 + x.entries.size() / 30) {
      const treeindex::name& e = x.entries[i];
      std::string n = x.names.data() + e.at;
      names.push_back(n);
      names.push_back(x.dirs[e.dir] + "/" + n);
      std::string upper = n;
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      names.push_back(upper);
    }
    for (const std::string& prefix : {std::string(), x.dirs.empty() ? std::string() : x.dirs.back()}) {
      treeview v{&x, prefix};
      for (const std::string& n : names) {
        size_t cursor = 0;
        std::string d, f;
        for (int k = 0; k < 100 && nexttreematch(v, n, cursor, d, f); ++k) {
        }
      }
    }
    // The same bytes as a folder's database, searched through tree elements.
    std::string tree = dir + "/tree";
    std::filesystem::create_directories(tree + "/sub");
    writebytes(tree + "/ls-R", data, size);
    std::string paths = tree + "//;" + tree + "/sub//;" + tree + "/!!x";
    for (size_t i = 0; i < names.size() && i < 8; ++i) {
      if (names[i].empty() || names[i].size() > 100) continue;
      if (FILE* f = search(paths.c_str(), names[i].c_str(), "r")) std::fclose(f);
    }
  } catch (const runend& e) {
    status = e.status;
  }
  std::fclose(sink);
  resetall();
  return status;
}

int fuzzfigure(const uint8_t* data, size_t size) {
  setup();
  setenv("TEXINPUTS", ".", 1);
  // The bytes as a figure file (a DOS EPS header when they begin with one),
  // as a compressed file, and compressed by us, so that what the
  // decompression gives reaches the readers behind it.
  writebytes(dir + "/fz.eps", data, size);
  writebytes(dir + "/fz.gz", data, size);
  std::vector<uint8_t> packed(compressBound(static_cast<uLong>(size)) + 64);
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  writebytes(dir + "/fzc.gz", packed.data(), packed.size() - z.avail_out);
  deflateEnd(&z);
  dvibuilder d;
  d.pre(25400000, 473628672, 1000, "");
  for (int page = 1; page <= 2; ++page) {
    d.bop(page);
    d.special("psfile=fz.eps");
    d.special("psfile=\"`gunzip -c fz.gz\"");
    d.special("psfile=\"`zcat fzc.gz\"");
    d.special("ps: plotfile \"`gzip -dc fzc.gz\"");
    d.special("psfile=\"`bzcat fz.gz\"");
    d.eop();
  }
  std::vector<uint8_t> bytes = d.finish();
  return fuzzconvert(bytes.data(), bytes.size(), ".dvi", {"-q", "-o", "/dev/null"});
}

namespace {

void makedir(const std::string& path) { std::filesystem::create_directories(path); }

// A one-page document that sets "AB" in each of the fonts named.
std::vector<uint8_t> document(std::initializer_list<const char*> fontnames) {
  dvibuilder d;
  d.pre(25400000, 473628672, 1000, "");
  d.bop();
  int k = 0;
  for (const char* name : fontnames) {
    d.fntdef(k, 0, 10 << 16, 10 << 16, name);
    d.fnt(k++);
    d.setchar('A');
    d.setchar('B');
    d.down(12 << 16);
  }
  d.eop();
  return d.finish();
}

// The options every conversion of these targets starts with: quiet, no
// fonts made, the output thrown away.
int convertdocument(const std::vector<uint8_t>& bytes, std::initializer_list<const char*> options) {
  return fuzzconvert(bytes.data(), bytes.size(), ".dvi", options);
}

}  // namespace

int fuzzconfiguration(const uint8_t* data, size_t size) {
  setup();
  std::string cfgdir = dir + "/cfg";
  makedir(cfgdir);
  writebytes(cfgdir + "/config.ps", data, size);
  setenv("TEXCONFIG", cfgdir.c_str(), 1);
  // A configuration's own paths (T, P, H, S, V) come behind the
  // environment's, so the sample's fonts stay found.
  int status = convertdocument(document({"rm-lmr10", "rm-lmbx10"}),
                               {"-q", "-M", "-i0", "-f0", "-o", "/dev/null"});
  setenv("TEXCONFIG", (dir + "/none").c_str(), 1);
  return status;
}

int fuzzlibrary(const uint8_t* data, size_t size) {
  setup();
  std::string libdir = dir + "/lib";
  makedir(libdir);
  writebytes(libdir + "/fz.fli", data, size);
  // "L" names the library's folder (with its backslash) and the library.
  std::string line = "L " + libdir + "\\;fz\n";
  std::string cfgdir = dir + "/libcfg";
  makedir(cfgdir);
  writebytes(cfgdir + "/config.ps", reinterpret_cast<const uint8_t*>(line.data()), line.size());
  setenv("TEXCONFIG", cfgdir.c_str(), 1);
  setenv("TEXPKS", (dir + "/none").c_str(), 1);
  int status = convertdocument(document({"rm-lmr10", "rm-lmri10", "rm-lmbx10"}),
                               {"-q", "-M", "-o", "/dev/null"});
  setenv("TEXCONFIG", (dir + "/none").c_str(), 1);
  return status;
}

int fuzzheader(const uint8_t* data, size_t size) {
  setup();
  writebytes(dir + "/fz.pro", data, size);
  std::string mapdir = dir + "/hdrmap";
  makedir(mapdir);
  std::string line = "rm-lmbx10 LMRoman10-Bold <fz.pro\n";
  writebytes(mapdir + "/psfonts.map", reinterpret_cast<const uint8_t*>(line.data()), line.size());
  setenv("TEXCONFIG", mapdir.c_str(), 1);
  setenv("ZARVOHEADERS", (std::string(ZARVO_SOURCE_DIR "/headers;") + dir).c_str(), 1);
  std::vector<uint8_t> doc = document({"rm-lmr10", "rm-lmbx10"});
  convertdocument(doc, {"-q", "-M", "-h", "fz.pro", "-o", "/dev/null"});
  int status = convertdocument(doc, {"-q", "-M", "-K", "-o", "/dev/null"});
  setenv("TEXCONFIG", (dir + "/none").c_str(), 1);
  setenv("ZARVOHEADERS", ZARVO_SOURCE_DIR "/headers", 1);
  return status;
}

int fuzzfigurecomments(const uint8_t* data, size_t size) {
  setup();
  writebytes(dir + "/fz.eps", data, size);
  setenv("TEXINPUTS", ".", 1);
  dvibuilder d;
  d.pre(25400000, 473628672, 1000, "");
  d.fntdef(0, 0, 10 << 16, 10 << 16, "rm-lmr10");
  for (int page = 1; page <= 2; ++page) {
    d.bop(page);
    d.fnt(0);
    d.setchar('A');
    d.special("psfile=fz.eps llx=0 lly=0 urx=72 ury=72 rwi=720");
    d.special("ps: plotfile fz.eps");
    d.eop();
  }
  std::vector<uint8_t> doc = d.finish();
  convertdocument(doc, {"-q", "-M", "-o", "/dev/null"});
  return convertdocument(doc, {"-q", "-M", "-K", "-r", "-S", "1", "-o", "/dev/null"});
}

int fuzzprompts(const uint8_t* data, size_t size) {
  setup();
  writebytes(dir + "/console", data, size);
  // The options line, as the main sequence takes it when there are no
  // arguments; fatal messages about the options end the run.
  resetall();
  drv.exithook = throwexit;
  FILE* sink = std::fopen("/dev/null", "w");
  FILE* in = std::fopen((dir + "/console").c_str(), "r");
  if (!sink || !in) std::abort();
  if (!std::getenv("FUZZ_VERBOSE")) drv.err = sink;
  drv.conout = sink;
  drv.conin = in;
  char name[] = "zarvo";
  char* args[] = {name, nullptr};
  int argc = 1;
  char** argv = args;
  try {
    takecommandline(argc, argv);
    makepool();
    parseoptions(argc, argv);
  } catch (const runend&) {
  }
  resetall();
  // The rest of the input answers the question about missing fonts: the
  // fonts have no PK files, and a job file is asked for.
  consoleinput = in;
  setenv("TEXPKS", (dir + "/none").c_str(), 1);
  int status = convertdocument(document({"rm-lmr10"}), {"-q", "-pj=fzjob", "-o", "/dev/null"});
  consoleinput = nullptr;
  std::fclose(in);
  std::fclose(sink);
  return status;
}
