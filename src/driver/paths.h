// Search paths: ";"-separated lists of directories (backslash separators).
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int maxpathname = 256;   // a candidate file name with its terminator

struct pathstate {
  const char* tfmpath = "c:\\emtex\\tfm";
  // For font cmr10 at 300 dpi, formatsearch expands this to c:\texfonts\pixel.lj\300dpi\cmr10.pk.
  const char* pkpath = "c:\\texfonts\\pixel.lj\\%ddpi\\%f.%p";
  const char* vfpath = "c:\\texfonts\\vf";
  const char* figpath = ".;..;c:\\emtex\\texinput";
  const char* headerpath = ".;c:\\emtex\\ps";
  const char* configpath = ".;c:\\emtex\\ps";
  const char* pictpath = ".";
  const char* flipath = "c:\\texfonts";
  const char* flinames = "lj_0;lj_h;lj_1;lj_2;lj_3;lj_4;lj_5a;lj_5b;lj_sli";
  // Written by search() only when a file opens; a name with a drive letter leaves it unchanged.
  char foundname[maxpathname] = {};
  const char* mfmode = nullptr;
  const char* homedir = nullptr;
};
extern pathstate paths;
void resetpaths();

// Empty elements of value become current: "a;;b" over "x" gives "a;x;b". A null value returns
// current itself.
const char* mergepath(const char* value, const char* current);
const char* envpath(const char* variable, const char* current);
// 0 reads only TEXCONFIG, needed before configuration files are searched for; other values read
// the rest.
void readenvpaths(int which);
FILE* search(const char* path, const char* name, const char* mode);
// An element containing "%" must spell the whole file name, since name is then not appended.
FILE* formatsearch(const char* path, const char* name, const char* mode,
                   const char* fontname, int dpi);
FILE* tracedopen(const char* name, const char* mode);
