// Colour specials (color.cpp): the colour stack and the page background,
// recorded page by page in the first pass and restored in the output pass.
#pragma once
#include <cstdint>
#include <vector>

constexpr int colorstacksize = 3000;     // the stack's text, entries and line ends
constexpr int maxbackground = 120;       // characters of a background colour

// The colour state at the start of pages, recorded in the first pass and
// restored at the start of the same pages in the output pass: the stack's
// text and the background.  The first pass meets the pages in file order,
// and most pages start in the state of the page before them, so a record
// is kept only where the state changes: it holds for its page and for the
// pages after it up to the next record.  A record made for a page met
// before others followed it (a later visit that changes its background)
// holds for that page alone.
struct colorsnapshot {
  int32_t pagepos;             // DVI file position of the page's start
  bool onlythis;               // holds for the page at pagepos alone
  char background[maxbackground + 1];
  char stack[1];               // the stack's text and its terminator
};
struct colorstate {
  // Entries each preceded by a line end, the bottom one first.
  char stack[colorstacksize] = "\nBlack";
  int32_t stackend = 6;        // where the terminator stands
  char background[maxbackground + 1] = {};   // the current page's
  bool inpage = false;         // a page has started
  int32_t pagepos = 0;         // the position of the page being processed
  int32_t lastpage = 0;        // the furthest page position the passes met
  // The records in the order of their positions, and the one in force for
  // the page being processed (null: the page has none of its own yet).
  std::vector<colorsnapshot*> records;
  colorsnapshot* current = nullptr;
  colorsnapshot* startrecord = nullptr;   // the record the page started from
};
extern colorstate col;
void resetcolors();
void startpagecolor(int emit, int32_t pagepos);
// The colour specials (emit 0 in the first pass, 1 in the output pass,
// which also writes the colour that results).
void stackcolor(const char* color, int emit);
void unstackcolor(int emit);
void replacecolorstack(const char* color, int emit);
void setpagebackground(const char* color);
void writecolor(const char* color);
