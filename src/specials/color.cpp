// Colour specials and the page background: a stack of colours that spans
// pages, recorded at every page start in the first pass and restored there
// in the output pass, so that each page starts in its own colour whatever
// order, selection or number of copies the pages are output in.
//
// Colours are written as color.pro reads them: a name (Red, a procedure),
// a model word with its numbers ("0 1 1 0 TeXcolorcmyk"), or after a double
// quote literal PostScript.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "dvi/dvi.h"
#include "output/output.h"
#include "specials/specials.h"

colorstate col;

namespace {

bool isblank(char c) { return static_cast<signed char>(c) <= ' '; }

const char* skipblanks(const char* p) {
  while (*p && isblank(*p)) ++p;
  return p;
}

// n characters on, but never past the end of the text.
const char* skipchars(const char* text, size_t n) {
  size_t len = std::strlen(text);
  return text + (n < len ? n : len);
}

// The records belong to the driver's blocks, which its reset gives back
// before this one runs: they are forgotten, not freed.
void forgetcolors() { col = colorstate{}; }

const char* topentry() { return std::strrchr(col.stack, '\n') + 1; }

// "color push <colour>", "color pop", "color <colour>".  Both passes take
// the word push and the blanks after it off the same way, so that the
// stack the first pass records is the one the output pass writes.
void colorspecial(const char* text, int emit) {
  const char* p = skipblanks(skipchars(text, 6));
  if (std::strncmp(p, "push", 4) == 0)
    stackcolor(skipblanks(skipchars(p, 4)), emit);
  else if (std::strncmp(p, "pop", 3) == 0)
    unstackcolor(emit);
  else
    replacecolorstack(p, emit);
}

void colorfirstpass(char* text, int /*scanning*/) {
  spc.needcolor = true;
  colorspecial(text, 0);
}
void coloroutput(char* text) { colorspecial(text, 1); }

// "background <colour>": the first pass records it for the page.
void backgroundspecial(char* text, int /*scanning*/) {
  spc.needcolor = true;
  setpagebackground(skipblanks(skipchars(text, 11)));
}

const specialentry colorentries[] = {
    {"background", false, true, backgroundspecial, ignorespecial},
    {"color", false, true, colorfirstpass, coloroutput},
    {nullptr, false, false, nullptr, nullptr},
};

}  // namespace

const specialfamily colorspecials = {"color", colorentries, startpagecolor, forgetcolors};

void resetcolors() {
  for (colorsnapshot*& chain : col.snapshots) {
    while (chain) {
      colorsnapshot* next = chain->next;
      releasemem(chain);
      chain = next;
    }
  }
  forgetcolors();
}

void writecolor(const char* color) {
  const char* p = skipblanks(color);
  if (*p == '"') {
    emittoken(p + 1);
    return;
  }
  const char* end = p;
  while (*end && !isblank(*end)) ++end;
  if (end == p) return;   // no colour at all
  std::string word(p, end);
  const char* rest = skipblanks(end);
  if (!*rest) {
    emittoken(word.c_str());
  } else {
    emittoken(rest);
    emittoken(("TeXcolor" + word).c_str());
  }
}

void stackcolor(const char* color, int emit) {
  int32_t n = static_cast<int32_t>(std::strlen(color));
  if (col.stackend + n > colorstacksize - 3) message("! out of color stack space");
  col.stack[col.stackend++] = '\n';
  std::memcpy(col.stack + col.stackend, color, static_cast<size_t>(n) + 1);
  col.stackend += n;
  if (emit) writecolor(color);
}

void unstackcolor(int emit) {
  char* last = std::strrchr(col.stack, '\n');
  if (last == col.stack) return;   // only the bottom entry is left
  *last = 0;
  col.stackend = static_cast<int32_t>(last - col.stack);
  if (emit) writecolor(topentry());
}

void replacecolorstack(const char* color, int emit) {
  if (!emit && std::strrchr(col.stack, '\n') != col.stack) {
    std::fputs("You've mistakenly made a global color change ", drv.err);
    std::fprintf(drv.err, "to %s within nested colors\n", color);
    std::fprintf(drv.err, "on page %ld. Will try to recover.\n", static_cast<long>(dvi.count0));
  }
  col.stack[0] = 0;
  col.stackend = 0;
  stackcolor(color, emit);
}

void setpagebackground(const char* color) {
  if (!color || !*color) return;
  if (std::strlen(color) > static_cast<size_t>(maxbackground)) {
    message(" color name too long; ignored");
    return;
  }
  // Before the first page there is no page to give it to.
  if (!col.background) return;
  std::strcpy(col.background, color);
}

void startpagecolor(int emit) {
  int32_t pos = dvitell();
  colorsnapshot*& chain = col.snapshots[static_cast<uint32_t>(pos) % colorchains];
  colorsnapshot* rec = chain;
  while (rec && rec->pagepos != pos) rec = rec->next;
  if (rec) {
    std::strcpy(col.stack, rec->stack);
    col.stackend = static_cast<int32_t>(std::strlen(col.stack));
    col.background = rec->background;
    if (emit && *col.background && std::strcmp(col.background, "White") != 0) {
      emittoken("gsave");
      writecolor(col.background);
      emittoken("clippath fill grestore");
    }
  } else {
    size_t n = static_cast<size_t>(col.stackend);
    size_t real = offsetof(colorsnapshot, stack) + n + 1 + maxbackground + 1;
    rec = static_cast<colorsnapshot*>(getmemas(static_cast<int32_t>(n) + 134, real));
    rec->pagepos = pos;
    std::memcpy(rec->stack, col.stack, n + 1);
    rec->background = rec->stack + n + 1;
    rec->background[0] = 0;
    if (col.background) std::strcpy(rec->background, col.background);
    col.background = rec->background;
    rec->next = chain;
    chain = rec;
  }
  if (emit && std::strcmp(topentry(), "Black") != 0) writecolor(topentry());
}
