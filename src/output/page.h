// The page state: what the DVI layer knows and the floors below it read,
// kept in a record of its own so that output, specials and fonts need not
// include the DVI layer.  The preamble sets the factors, the page scan and
// the interpreter the rest.
#pragma once
#include <cstdint>

struct sectionfont;

// A section of the plan: its first page, its page count and the fonts its
// pages need.
struct sectionrec {
  int32_t start;
  sectionrec* next;
  int32_t pages;
  int16_t nfonts;
  sectionfont* fonts;     // nfonts entries
};

struct pagestate {
  // Where the interpreter stands, in pixels: what the output primitives
  // and the drawing specials set their marks at.
  int32_t hpixel = 0, vpixel = 0;
  // \count0 of the page being scanned or interpreted.
  int32_t count0 = 0;
  // The preamble's factors: DVI units to pixels, TFM widths to DVI units,
  // and how far a size may be off and still count as the same; its comment.
  int32_t num = 0, den = 0;
  double hpixconv = 0, vpixconv = 0, tfmconv = 0;
  int32_t sizetolerance = 0;
  char dvicomment[256] = {};
  // The page scan: virtual memory the page is charged so far (figures add
  // theirs), and whether the scan is the memory-conserving prescan.
  int32_t pagevm = 0;
  bool prescanning = false;
  // The plan: the sections in the order they are output.
  sectionrec* sections = nullptr;
};
extern pagestate pg;
void resetpage();
