// The command line: options, the "Options: " prompt and usage.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/arith.h"
#include "base/dimen.h"
#include "driver/config.h"
#include "driver/driver.h"
#include "output/output.h"
#include "platform/platform.h"

namespace {

const char* const usagelines[] = {
    "    Usage: zarvo [options] filename[.dvi]",
    "a*  Conserve memory, not time      x # Override dvi magnification",
    "b # Page copies, for posters e.g.  y # Multiply by dvi magnification",
    "c # Uncollated copies              C # Collated copies",
    "d # Debugging                      D # Resolution",
    "e # Maxdrift value                 E*  Try to create EPSF",
    "f*  Run as filter                  F*  Send control-D at end",
    "h f Add header file                K*  Pull comments from inclusions",
    "i*  Separate file per section      M*  Don't make fonts",
    "j*  Subset Type 1 fonts            N*  No structured comments",
    "k*  Print crop marks               O c Set/change paper offset",
    "l # Last page                      P s Load config.$s",
    "m*  Manual feed                    R   Run securely",
    "n # Maximum number of pages        S # Max section size in pages",
    "o f Output file                    T c Specify desired page size",
    "p # First page                     U*  Disable string param trick",
    "q*  Run quietly                    X # Horizontal resolution",
    "r*  Reverse order of pages         Y # Vertical resolution",
    "s*  Enclose output in save/restore Z*  Compress bitmap fonts",
    "t s Paper format",
    "    # = number   f = file   s = string  * = suffix, `0' to turn off",
    "    c = comma-separated dimension pair (e.g., 3.2in,-32.1cm)",
};

// Has no leading "!", so message returns and the run goes on.
const char* const landscapewarning = "both landscape and papersize specified; ignoring landscape";

// Decimal integer at the start of s; text after it is ignored.
bool readnumber(const char* s, int32_t& v) {
  // On failure v keeps the caller's value. A number wider than 32 bits keeps its low 32 bits.
  long n;
  if (std::sscanf(s, "%ld", &n) != 1) return false;
  v = static_cast<int32_t>(static_cast<uint32_t>(n));
  return true;
}


// The callers' error texts start with "!", so a bad number ends the run inside message and the 0
// is not used.
int32_t numberoption(const char* s, const char* error) {
  int32_t v = 0;
  if (!readnumber(s, v)) message(error);
  return v;
}

int16_t resolutionoption(const char* s) {
  int32_t v = 0;
  if (!readnumber(s, v) || v < 10 || v > 10000) message("! Bad dpi parameter (-D).");
  return static_cast<int16_t>(v);
}

// "[=]n[.m]" of -p and -l.
void pageoption(const char* s, int32_t& page, int32_t& occ, bool& given, const char* error) {
  // One flag serves both options: "=" on either -p or -l sets it for the pair.
  if (*s == '=') {
    drv.seqnumbers = true;
    ++s;
  }
  long n = 0, m = 0;
  // "5.2" gives page 5, occurrence 2; "5" gives k = 1 and occurrence 0. Empty text gives EOF and
  // other text 0, both below 1.
  int k = std::sscanf(s, "%ld.%ld", &n, &m);
  if (k < 1) message(error);
  page = static_cast<int32_t>(static_cast<uint32_t>(n));
  occ = k == 2 ? static_cast<int32_t>(static_cast<uint32_t>(m)) : 0;
  // Tells an explicit page 0 from the default 0.
  given = true;
}

void setdviname(const char* name) {
  // A non-empty name means an earlier argument has already set it; the "!" ends the run.
  if (*drv.dviname) message("! Two input file names specified.");
  size_t n = std::strlen(name);
  const char* last = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == ':' || *p == '\\') last = p + 1;
  // Looks at the last component only: "a.b/paper" has no extension there and becomes
  // "a.b/paper.dvi".
  bool hasdot = std::strchr(last, '.') != nullptr;
  // Five more bytes cover ".dvi" and the terminator.
  poolcheck(static_cast<int32_t>(n + 5));
  char* s = drv.poolnext;
  std::memcpy(s, name, n + 1);
  if (!hasdot) std::memcpy(s + n, ".dvi", 5);
  drv.poolnext += std::strlen(s) + 1;
  drv.dviname = s;
  // Cannot be null, as the last component had a "." or was just given one.
  drv.dvidot = std::strrchr(s + (last - name), '.');
}

std::string programname(const char* arg0) {
  if (!arg0 || !*arg0) return "zarvo";
  const char* b = arg0;
  for (const char* p = arg0; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') b = p + 1;
  // A path that ends in a separator leaves no name, so the default serves.
  return *b ? b : "zarvo";
}

// The answer to "Options: " split into arguments; lives for the whole run.
char optionline[maxoptionline + 1];
// Room for the program name, 30 arguments and the closing null pointer. The entries point into
// optionline, so both arrays must outlive the parsing.
char* optionargs[maxoptionargs + 2];

int askoptions(char* arg0, char**& argv) {
  // One line is the answer: what does not fit is dropped, not left for the
  // next prompt to read.
  if (consoleask("Options: ", optionline, sizeof optionline, drv.conout, drv.conin) &&
      !std::strchr(optionline, '\n')) {
    int c;
    while ((c = std::fgetc(drv.conin)) != EOF && c != '\n') {
    }
  }
  int n = 0;
  optionargs[n++] = arg0;
  for (char* p = optionline; *p && n <= maxoptionargs;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') *p++ = 0;
    if (!*p) break;
    optionargs[n++] = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
  }
  // More than 30 arguments: the rest of the line is dropped.
  optionargs[n] = nullptr;
  argv = optionargs;
  return n;
}

// Looks at the first argument only, as "-d128" or "-d 128". A bad number is passed over here
// because parseoptions meets the same option again and reports it.
void earlydebug(int argc, char** argv) {
  if (argc < 2 || std::strncmp(argv[1], "-d", 2) != 0) return;
  const char* s = argv[1] + 2;
  if (!*s) {
    if (argc < 3) return;
    s = argv[2];
  }
  int32_t v = 0;
  if (readnumber(s, v)) drv.debugmask = static_cast<uint32_t>(v) & 0xffff;
}

}  // namespace

void takecommandline(int& argc, char**& argv) {
  // No arguments: ask for them.
  if (argc <= 1) {
    printusage();
    argc = askoptions(argc > 0 ? argv[0] : nullptr, argv);
  }
  // --help and --version answer on standard output before anything is read,
  // so that a faulty configuration file cannot stand in their way.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      writeusage(drv.conout);
      std::fflush(drv.conout);
      endrun(0);
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fprintf(drv.conout, "zarvo %s\n", version);
      std::fflush(drv.conout);
      endrun(0);
    }
  }
  // The program name and the command line for the output's comment.
  static std::string name;
  name = programname(argc > 0 ? argv[0] : nullptr);
  drv.progname = name.c_str();
  drv.argc = argc;
  drv.argv = argv;
  // Early debug, so that reading the configuration can be traced.
  earlydebug(argc, argv);
}

void printbanner() { std::fputs(banner, drv.err); }

void writeusage(FILE* stream) {
  for (const char* line : usagelines) std::fprintf(stream, " %s\n", line);
}

void printusage() { writeusage(drv.err); }

void parseoptions(int argc, char** argv) {
  bool sizegiven = false;   // -T seen, so -t landscape is refused
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    if (arg[0] != '-') {
      setdviname(arg);
      continue;
    }
    char key = arg[1];
    // A lone "-" has no text after its (empty) key.
    const char* attached = key ? arg + 2 : arg + 1;
    bool flag = attached[0] != '0';
    // The argument of an option: attached, else the next argument.
    auto value = [&]() -> const char* {
      if (!*attached && i + 1 < argc) return argv[++i];
      return attached;
    };
    switch (key) {
      case '?':
        printbanner();
        printusage();
        break;
      case 'a': drv.conservemem = flag; break;
      case 'b': {
        int32_t v = numberoption(value(), "! Bad number of page copies option (-b).");
        if (v < 1 || v > 1000) message("! can only print one to a thousand page copies");
        drv.pagerepeat = v;
        break;
      }
      case 'c': drv.copies = narrow16(numberoption(value(), "! Bad number of copies option (-c).")); break;
      case 'C':
        drv.docrepeat = numberoption(value(), "! Bad number of collated copies option (-C).");
        // No copies at all would be an empty document.
        if (drv.docrepeat < 1) message("! Bad number of collated copies option (-C).");
        break;
      case 'd':
        drv.debugmask = static_cast<uint32_t>(numberoption(value(), "! Bad debug option (-d).")) & 0xffff;
        break;
      case 'D': drv.hres = drv.vres = resolutionoption(value()); break;
      case 'X': drv.hres = resolutionoption(value()); break;
      case 'Y': drv.vres = resolutionoption(value()); break;
      case 'e': {
        int32_t v = 0;
        if (!readnumber(value(), v) || v < 0) message("! Bad maxdrift option (-e).");
        drv.maxdrifth = drv.maxdriftv = narrow16(v);
        break;
      }
      case 'E': drv.wantepsf = flag; break;
      case 'f':
        drv.filtermode = flag;
        if (flag) drv.outputname = "";
        drv.noprinterenv = true;
        drv.sendctrld = false;
        break;
      case 'F': drv.sendctrld = flag; break;
      case 'h': case 'H': {
        const char* name = value();
        // The file takes its place in the list now, between the headers of
        // the configuration files read before and after this option; it is
        // looked up once the header path is complete.
        if (std::strcmp(name, "-") == 0)
          drv.skipheaders = true;
        else if (addname(name, &out.headerlist))
          drv.headerargs.push_back(poolstring(name));
        break;
      }
      case 'i': drv.separatefiles = flag; break;
      case 'j': drv.subsetfonts = flag; break;
      case 'k': drv.cropmarks = flag; break;
      case 'K': drv.pullcomments = flag; break;
      case 'l':
        pageoption(value(), drv.endpage, drv.endocc, drv.endgiven, "! Bad last page option (-p).");
        break;
      case 'm': drv.handfeed = flag; break;
      case 'M': drv.nomakefonts = flag; break;
      case 'n': drv.pagelimit = numberoption(value(), "! Bad number of pages option (-n)."); break;
      case 'N': drv.nocomments = flag; break;
      case 'o':
        // "-" after -o is a name (standard output), not an option.
        if (!*attached && i + 1 < argc &&
            (argv[i + 1][0] != '-' || std::strcmp(argv[i + 1], "-") == 0))
          drv.outputname = poolstring(argv[++i]);
        else
          drv.outputname = poolstring(attached);
        drv.noprinterenv = true;
        drv.sendctrld = false;
        break;
      case 'O': readdimenpair(value(), &drv.offsetx, &drv.offsety); break;
      case 'p':
        if (attached[0] == 'j') {
          const char* s = attached + 1;
          if (*s == '=') ++s;
          drv.jobname = poolstring(s);
        } else {
          pageoption(value(), drv.startpage, drv.startocc, drv.startgiven,
                     "! Bad first page option (-p).");
        }
        break;
      case 'P':
        drv.printername = poolstring(value());
        drv.noprinterenv = true;
        readconfig(drv.printername);
        break;
      case 'q': case 'Q': drv.silent = flag; break;
      case 'r': drv.reversepages = flag; break;
      case 'R': drv.safemode = true; break;
      case 's': drv.safetysave = flag; break;
      case 'S': drv.sectionlimit = numberoption(value(), "! Bad section size arg (-S)."); break;
      case 't': {
        const char* name = value();
        if (std::strcmp(name, "landscape") == 0) {
          if (sizegiven)
            message(landscapewarning);
          else
            drv.landscape = true;
        } else {
          drv.papername = poolstring(name);
        }
        break;
      }
      case 'T':
        readdimenpair(value(), &drv.paperwidth, &drv.paperheight);
        sizegiven = true;
        if (drv.landscape) {
          message(landscapewarning);
          drv.landscape = false;
        }
        break;
      case 'U': drv.longform = flag; break;
      case 'x': case 'y': {
        int32_t v = 0;
        if (!readnumber(value(), v) || v < 10 || v > 100000)
          message("! Bad magnification parameter (-x).");
        drv.mag = v;
        drv.magmode = key == 'x' ? 1 : -1;
        break;
      }
      case 'Z': drv.compressfonts = flag; break;
      default: message("! Bad option, not one of acdefhiklmnopqrstxCDEFKMNOPSTUXYZ?");
    }
  }
}

const char* nextsectionfile() {
  if (!*drv.outputname || tostandardoutput(drv.outputname))
    message("! need an output file name to specify separate files");
  if (drv.outputname[0] == '!') return drv.outputname;
  if (!drv.sectionname) {
    const char* name = drv.outputname;
    int32_t n = static_cast<int32_t>(std::strlen(name));
    // The number replaces the extension of the last component only: a "."
    // in a folder name must not send the files elsewhere.
    const char* last = name;
    for (const char* p = name; *p; ++p)
      if (*p == '/' || *p == ':' || *p == '\\') last = p + 1;
    const char* dot = std::strrchr(last, '.');
    int32_t at = dot ? static_cast<int32_t>(dot - name) + 1 : n;
    // Room for the number behind its place (all the digits of a 32-bit
    // count, so that file 10000 does not overwrite file 1000, and the end).
    int32_t size = at + maxsectiondigits + 1 > n + 1 ? at + maxsectiondigits + 1 : n + 1;
    poolcheck(size);
    drv.sectionname = drv.poolnext;
    std::memcpy(drv.sectionname, name, n + 1);
    drv.poolnext += size;
    drv.sectionnumber = drv.sectionname + at;
  }
  drv.sectioncount = static_cast<int32_t>(static_cast<uint32_t>(drv.sectioncount) + 1);
  char number[16];
  std::snprintf(number, sizeof number, "%03ld", static_cast<long>(drv.sectioncount));
  number[maxsectiondigits] = 0;
  std::memcpy(drv.sectionnumber, number, std::strlen(number) + 1);
  return drv.sectionname;
}
