// Colour specials and the page background: a stack of colours that spans
// pages, recorded at the page starts of the first pass (where it changes)
// and restored there in the output pass, so that each page starts in its
// own colour whatever order, selection or number of copies the pages are
// output in.
//
// Colours are written as color.pro reads them: a name (Red, a procedure),
// a model word with its numbers ("0 1 1 0 TeXcolorcmyk"), or after a double
// quote literal PostScript.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/base.h"
#include "output/output.h"
#include "output/page.h"
#include "specials/color.h"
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
  for (colorsnapshot* rec : col.records) releasemem(rec);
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
    std::fprintf(drv.err, "on page %ld. Will try to recover.\n", static_cast<long>(pg.count0));
  }
  col.stack[0] = 0;
  col.stackend = 0;
  stackcolor(color, emit);
}

namespace {

// The record in force for the page at pos: the last one at or before it
// that holds for the pages after it too, or one made for pos alone.
colorsnapshot* recordfor(int32_t pos) {
  auto& r = col.records;
  auto at = std::upper_bound(r.begin(), r.end(), pos,
                             [](int32_t p, const colorsnapshot* s) { return p < s->pagepos; });
  while (at != r.begin()) {
    colorsnapshot* s = *--at;
    if (!s->onlythis || s->pagepos == pos) return s;
  }
  return nullptr;
}

colorsnapshot* makerecord(int32_t pos, const char* stack, const char* background,
                          bool onlythis) {
  size_t n = std::strlen(stack);
  size_t real = offsetof(colorsnapshot, stack) + n + 1;
  auto* rec = static_cast<colorsnapshot*>(getmemas(static_cast<int32_t>(n) + 134, real));
  rec->pagepos = pos;
  rec->onlythis = onlythis;
  std::strcpy(rec->background, background);
  std::memcpy(rec->stack, stack, n + 1);
  auto& r = col.records;
  r.insert(std::upper_bound(r.begin(), r.end(), pos,
                            [](int32_t p, const colorsnapshot* s) { return p < s->pagepos; }),
           rec);
  return rec;
}

}  // namespace

void setpagebackground(const char* color) {
  if (!color || !*color) return;
  if (std::strlen(color) > static_cast<size_t>(maxbackground)) {
    message(" color name too long; ignored");
    return;
  }
  // Before the first page there is no page to give it to.
  if (!col.inpage) return;
  std::strcpy(col.background, color);
  if (col.current) {
    std::strcpy(col.current->background, color);
  } else {
    // The page started in the state of an earlier page's record: it gets a
    // record of its own, with the stack it started with.  The pages after it
    // follow it when it is the furthest page met, as they follow any page.
    const char* stack = col.startrecord ? col.startrecord->stack : col.stack;
    col.current = makerecord(col.pagepos, stack, color, col.pagepos < col.lastpage);
  }
}

void startpagecolor(int emit, int32_t pos) {
  colorsnapshot* rec = col.inpage && pos <= col.lastpage ? recordfor(pos) : nullptr;
  if (rec) {
    // A page met before: the state it started in then.
    std::strcpy(col.stack, rec->stack);
    col.stackend = static_cast<int32_t>(std::strlen(col.stack));
    std::strcpy(col.background, rec->background);
    col.current = rec->pagepos == pos ? rec : nullptr;
    if (emit && *col.background && std::strcmp(col.background, "White") != 0) {
      emittoken("gsave");
      writecolor(col.background);
      emittoken("clippath fill grestore");
    }
  } else {
    // A page met for the first time starts in the state the pages before it
    // left; a record is made only where that differs from the one in force.
    rec = recordfor(pos);
    if (rec && std::strcmp(rec->stack, col.stack) == 0 &&
        std::strcmp(rec->background, col.background) == 0) {
      col.current = nullptr;
    } else {
      rec = makerecord(pos, col.stack, col.background, col.inpage && pos < col.lastpage);
      col.current = rec;
    }
    if (!col.inpage || pos > col.lastpage) col.lastpage = pos;
    col.inpage = true;
  }
  col.startrecord = rec;
  col.pagepos = pos;
  if (emit && std::strcmp(topentry(), "Black") != 0) writecolor(topentry());
}
