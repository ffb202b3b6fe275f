// Search paths: ";"-separated lists of directories (backslash separators).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>

constexpr int maxpathname = 256;   // a candidate file name with its terminator

struct pathstate {
  const char* tfmpath = "c:\\emtex\\tfm";
  const char* pkpath = "c:\\texfonts\\pixel.lj\\%ddpi\\%f.%p";
  const char* vfpath = "c:\\texfonts\\vf";
  const char* figpath = ".;..;c:\\emtex\\texinput";
  const char* headerpath = ".;c:\\emtex\\ps";
  const char* configpath = ".;c:\\emtex\\ps";
  const char* pictpath = ".";
  const char* flipath = "c:\\texfonts";
  const char* flinames = "lj_0;lj_h;lj_1;lj_2;lj_3;lj_4;lj_5a;lj_5b;lj_sli";
  char foundname[maxpathname] = {};
  const char* mfmode = nullptr;
  const char* homedir = nullptr;
  // Why the last search found nothing: the first candidate that failed for
  // another reason than its absence, with that reason (errno); empty when
  // every candidate was absent.
  char searchfailed[maxpathname] = {};
  int searcherrno = 0;
  // Names the document gave that secure mode refused, each warned about once.
  std::unordered_set<std::string> refused;
};
extern pathstate paths;
void resetpaths();

// Elements of a search path are separated by ";" or ":", except that a ":"
// after a single letter at the start of an element is a drive letter's
// ("c:\emtex\tfm").  The end of the element that starts at p: its
// separator or the end of the path.
const char* pathelementend(const char* p);

const char* mergepath(const char* value, const char* current);
const char* envpath(const char* variable, const char* current);
void readenvpaths(int which);
FILE* search(const char* path, const char* name, const char* mode);
FILE* formatsearch(const char* path, const char* name, const char* mode,
                   const char* fontname, int dpi);
FILE* tracedopen(const char* name, const char* mode);
// The reason the last search of name along path found nothing, for a
// message: "along PATH: No such file or directory", or the candidate that
// could not be opened and the system's reason.
std::string searchreason(const char* path, const char* name);

// Secure mode (-R): a file that the document names (a figure, a header
// special, a picture, a font a figure names) may only be a relative name that
// stays below the directories of its search path: no "\\", "/" or "~" at its
// start, no drive letter, no ".." component.  Names from the command line,
// the configuration and the environment are not checked.
// documentname says whether the name passes (always, without -R);
// documentfile also warns, once per name, when it does not: the caller then
// treats the file as not found.
bool documentname(const char* name);
bool documentfile(const char* name);

// A font's area (the directory that a DVI file or a figure gives with a
// font's name) as the path the font's files are looked for along: one
// directory, never a tree, so that a document cannot have the program walk
// the file system ("///" would be the root's whole tree).  Runs of
// separators and of "!" count once.
const char* areapath(const char* area);
