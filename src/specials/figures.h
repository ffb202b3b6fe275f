// Included figures (figures.cpp), reached through keyword specials and
// "ps: plotfile": their files, the fonts their comments name, and the
// conversion of figures in other formats.
#pragma once
#include <cstdint>

#include "base/bytesource.h"

// 1 when the name opens along the figure path (TEXINPUTS).
constexpr int maxfigurename = 108;       // a figure file name named by a word alone, terminated
int figureexists(const char* name);

constexpr int maxfigurefamilies = 100;
constexpr int figurelinesize = 500;      // a comment line of a figure, with its terminator
constexpr int maxfigurefontname = 30;    // a plain PostScript name is shorter

struct fontrec;
// What a figure's "%*Font:" lines cost the page being planned is the
// planner's to say: the DVI layer installs its charging here at its reset
// (a figure's fonts and characters cost the page what the DVI file's own
// would, and the prescan of -a marks them alike).  Each call leaves the
// planner's current font as it was.
struct figurecharges {
  void (*font)(fontrec* f) = nullptr;                // the font on the page
  void (*character)(fontrec* f, int code) = nullptr;  // one of its characters
  void (*mark)(fontrec* f) = nullptr;                // the prescan's mark
};
extern figurecharges figcharge;

struct figurestate {
  // The figure fonts by family (name and area): each entry the newest
  // member, the others chained through famnext.
  fontrec* families[maxfigurefamilies] = {};
  int16_t nfamilies = 0;
  bytesource figure;                     // the figure whose comments are read
};
extern figurestate fig;
void resetfigures();
void scanfigurecomments(const char* name);
// The prescan of -a: the characters a figure's "%*Font:" lines name in
// fonts the document knows are marked as used.
void markfigurefonts(const char* name);
void convertfigure(const char* converter, const char* name);

void emitfigurefonts();
