// Configuration files: one-character keys that set defaults, paths, paper
// sizes, the last-resort font sizes and secure mode.
#include "driver/config.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/arith.h"
#include "base/dimen.h"
#include "base/paths.h"
#include "driver/driver.h"
#include "fonts/fontmap.h"
#include "fonts/fonts.h"
#include "output/output.h"

// Loads a configuration file and turns its lines into settings in drv, paths, out and cfg.
// readconfig chooses and opens the file, strips the line ends and hands the lines in file order to
// configkey, which switches on the first character and leaves the rest of the line to a value
// parser. A rejected value ends the run, so the parsers can return plain values. The @ lines also
// depend on their neighbours: cfg.afterpaper, shared by readconfig and paperline, says whether a
// @+ line may still extend the paper before it.
configstate cfg;

void resetconfig() {
  // srcfree comes first because the assignment overwrites cfg.file.
  srcfree(cfg.file);
  cfg = configstate{};
}

namespace {

constexpr int configline = 500;

// The cast keeps bytes from 128 up from turning negative and passing as blanks. The terminating 0
// does count as blank, so loops must test for it first.
bool blank(char c) { return static_cast<unsigned char>(c) <= 32; }

const char* skipblanks(const char* p) {
  while (*p && blank(*p)) ++p;
  return p;
}

// Just the character right behind the key counts: "q0" is off, while "q", "q1" and "q 0" are on.
bool flagvalue(const char* line) { return line[1] != '0'; }

int32_t numbervalue(const char* line) {
  long v;
  if (std::sscanf(line + 1, "%ld", &v) != 1) configerror(line);
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

int16_t resolutionvalue(const char* line) {
  int32_t v = numbervalue(line);
  if (v < 10 || v > 10000) configerror(line);
  return static_cast<int16_t>(v);
}

// The first blank-delimited word of the value, into word (configline bytes).
void wordvalue(const char* line, char* word) {
  if (std::sscanf(line + 1, "%499s", word) != 1) configerror(line);
}

const char* pathvalue(const char* line, const char* current) {
  char word[configline];
  wordvalue(line, word);
  return mergepath(word, current);
}

void paperline(const char* line) {
  const char* p = skipblanks(line + 1);
  if (!*p) {
    out.paperlist = nullptr;
    return;
  }
  if (*p == '+') {
    if (!cfg.afterpaper) {
      message("can't have @+ in config file not immediately following a non-@ line");
      return;
    }
    ++p;
    while (*p == ' ') ++p;
    // The code of the paper defined last always ends the string pool, so the
    // new line is written over its terminator (the code moves along when
    // the pool needs a new block for it).
    int32_t n = static_cast<int32_t>(std::strlen(p));
    paperrec* last = out.paperlist;
    // An "@" line that emptied the paper list leaves nothing to continue.
    if (!last) return;
    int32_t have = static_cast<int32_t>(std::strlen(last->code));
    if (last->code + have + 1 != drv.poolnext) return;
    char* code = poolextend(const_cast<char*>(last->code), n + 1);
    code[have] = '\n';
    std::memcpy(code + have + 1, p, static_cast<size_t>(n) + 1);
    last->code = code;
    return;
  }
  auto* paper = static_cast<paperrec*>(getmemas(20, sizeof(paperrec)));
  const char* e = p;
  while (*e && !blank(*e)) ++e;
  poolcheck(static_cast<int32_t>(e - p) + 1);
  char* name = drv.poolnext;
  std::memcpy(name, p, e - p);
  name[e - p] = 0;
  drv.poolnext += (e - p) + 1;
  paper->name = name;
  readdimenpair(skipblanks(e), &paper->width, &paper->height);
  paper->code = poolstring("");
  paper->next = out.paperlist;
  out.paperlist = paper;
  cfg.afterpaper = true;
}

void lastresortline(const char* line) {
  int count = 0;
  int32_t previous = 0;
  for (const char* p = line + 1;;) {
    p = skipblanks(p);
    if (!*p) break;
    if (*p < '0' || *p > '9') message("! only numbers expected on `R' line in config!");
    int32_t v = 0;
    while (*p >= '0' && *p <= '9') {
      v = 10 * v + (*p++ - '0');
      // No resolution reaches the end mark; stop before the value overflows.
      if (v >= lastresortend) configerror(line);
    }
    if (*p && !blank(*p)) message("! only numbers expected on `R' line in config!");
    if (v < previous) {
      message("last resort sizes (R) must be sorted");
      configerror(line);
    }
    // One entry stays for the end mark.
    if (count >= lastresortsize - 1) configerror(line);
    drv.lastresort[count++] = static_cast<int16_t>(v);
    previous = v;
  }
  drv.lastresort[count] = lastresortend;
  // "R" with no sizes at all is the -R of the configuration: a site turns
  // secure mode on for every run (nothing turns it off again).
  if (count == 0) drv.safemode = true;
}

void configkey(char* line) {
  char word[configline];
  switch (line[0]) {
    case 0: case '\n': case ' ': case '#': case '*': case ';': case '=':
      break;
    case '@': paperline(line); break;
    case 'a': drv.conservemem = flagvalue(line); break;
    case 'b': {
      int32_t v = numbervalue(line);
      if (v < 1 || v > 1000) configerror(line);
      drv.pagerepeat = v;
      break;
    }
    case 'D': drv.hres = drv.vres = resolutionvalue(line); break;
    case 'X': drv.hres = resolutionvalue(line); break;
    case 'Y': drv.vres = resolutionvalue(line); break;
    case 'e': {
      int32_t v = numbervalue(line);
      if (v < 0) configerror(line);
      drv.maxdrifth = drv.maxdriftv = static_cast<int16_t>(v);
      break;
    }
    case 'E': nocommand(line + 1); break;
    case 'F': case 'f': drv.filtermode = flagvalue(line); break;
    case 'h':
      wordvalue(line, word);
      queueheader(word);
      break;
    case 'H': paths.headerpath = pathvalue(line, paths.headerpath); break;
    case 'i': {
      drv.separatefiles = true;
      long v;
      drv.sectionlimit = std::sscanf(line + 1, "%ld", &v) == 1 ? static_cast<int32_t>(v) : 0;
      break;
    }
    case 'I': drv.noprinterenv = flagvalue(line); break;
    case 'j': drv.subsetfonts = flagvalue(line); break;
    case 'K': drv.pullcomments = flagvalue(line); break;
    case 'L': {
      wordvalue(line, word);
      char names[configline];
      names[0] = 0;
      const char* dirs = splitlibraries(word, names);
      paths.flipath = mergepath(dirs, paths.flipath);
      paths.flinames = poolstring(names);
      break;
    }
    case 'm':
      // The headers charged so far stay in fontmem, which the main sequence
      // takes from swmem once the DVI file is open: taking them here as
      // well would charge them twice.
      drv.swmem = numbervalue(line);
      break;
    case 'M':
      wordvalue(line, word);
      paths.mfmode = poolstring(word);
      break;
    case 'N': drv.nocomments = flagvalue(line); break;
    case 'o': {
      const char* t = poolstring(skipblanks(line + 1));
      drv.outputname = t;
      size_t n = std::strlen(t);
      if (n && t[n - 1] == ':') drv.sendctrld = true;
      break;
    }
    case 'O': readdimenpair(line + 1, &drv.offsetx, &drv.offsety); break;
    case 'p': {
      const char* p = skipblanks(line + 1);
      if (*p == '+') {
        if (std::sscanf(p + 1, "%499s", word) != 1) configerror(line);
        readfontmap(word);
      } else {
        wordvalue(line, word);
        drv.fontmapname = poolstring(word);
      }
      break;
    }
    case 'P': paths.pkpath = pathvalue(line, paths.pkpath); break;
    case 'q': case 'Q': drv.silent = flagvalue(line); break;
    case 'r': drv.reversepages = flagvalue(line); break;
    case 'R': lastresortline(line); break;
    case 's': drv.safetysave = true; break;
    case 'S': paths.figpath = pathvalue(line, paths.figpath); break;
    case 'T': paths.tfmpath = pathvalue(line, paths.tfmpath); break;
    case 'U': drv.longform = flagvalue(line); break;
    case 'V': case 'v': paths.vfpath = pathvalue(line, paths.vfpath); break;
    case 'W': {
      const char* t = skipblanks(line + 1);
      cfg.configmessage = *t ? poolstring(t) : nullptr;
      break;
    }
    case 'x': case 'y':
      drv.mag = narrow16(numbervalue(line));
      drv.magmode = line[0] == 'x' ? 1 : -1;
      break;
    case 'Z': drv.compressfonts = flagvalue(line); break;
    default: configerror(line);
  }
}

}  // namespace

// The heading has no "!", so message returns and the offending line can follow before the run ends
// with status 1.
void configerror(const char* line) {
  message("Error in config file:");
  std::fprintf(drv.err, "%s\n", line);
  endrun(1);
}

void readconfig(const char* name) {
  std::string file;
  const char* path = paths.configpath;
  // A printer name wins over the argument: with drv.printername "lp", config.lp is opened whatever
  // name the caller passed.
  if (drv.printername) {
    file = std::string("config.") + drv.printername;
  } else if (name) {
    file = name;
  } else {
    file = "zarvo.ini";
    path = "~";
  }
  FILE* f = search(path, file.c_str(), "r");
  // Only a file chosen by printer name must exist; otherwise a missing file leaves the settings as
  // they are.
  if (!f) {
    if (drv.printername) message("! no such printer (can't find corresponding config file)");
    return;
  }
  cfg.afterpaper = false;
  srcopenfile(cfg.file, f, file.c_str(), srccontinue);
  char line[configline];
  while (srcline(cfg.file, line, sizeof line) > 0) {
    size_t n = std::strlen(line);
    if (n && line[n - 1] == '\n') line[--n] = 0;
    // Files written on DOS end their lines with CR LF.
    if (n && line[n - 1] == '\r') line[--n] = 0;
    // Comment lines and empty lines break the link too. This has to precede configkey, where a new
    // paper sets the flag again.
    if (line[0] != '@') cfg.afterpaper = false;
    configkey(line);
  }
  srcclose(cfg.file);
}
