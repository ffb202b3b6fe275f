// Printer-resident PostScript fonts named by the font map.
#pragma once
#include <cstdint>

#include "base/bytesource.h"

struct fontrec;

struct psfontrec {
  psfontrec* next;
  const char* mapname;
  const char* postscriptname;
  const char* setupcode;       // or null
  const char* downloadfiles;   // or null
};

constexpr int residentbuckets = 73;
constexpr int maxmapline = 499;        // characters of a font map line
constexpr int maxdownloadlist = 200;   // the joined download file names of one line
struct residentstate {
  psfontrec* residentfonts[residentbuckets] = {};
  bool needtexps = false;      // a resident font asks for "texps.pro"
  bytesource mapfile;          // the font map being read
};
extern residentstate res;
void resetresident();

int fonthash(const char* name);
void addresident(const char* mapname, const char* postscriptname,
                 const char* setupcode, const char* downloadfiles);
psfontrec* findresident(const char* name);
void readfontmap(const char* file);
void reversebuckets();
int16_t bindresident(fontrec* font);
