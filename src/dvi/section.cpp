// Section output: the section's start call and font downloads, its pages
// (with page copies and collated copies, in file or reverse order) and its
// closing lines, with the page numbers shown on standard error.
#include <cstdint>
#include <cstdio>

#include "base/arith.h"
#include "base/base.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "output/output.h"
#include "specials/figures.h"
#include "specials/specials.h"

namespace {

int decimalwidth(int32_t n) {
  int64_t m = n < 0 ? -int64_t{n} : int64_t{n};
  int digits = 1;
  while (m >= 10) {
    m /= 10;
    ++digits;
  }
  return digits + (n < 0 ? 1 : 0);
}

// The DVI file's path as a PostScript string of at most 99 characters
// between its parentheses, into buf (104 bytes).  Parentheses and
// backslashes in folder names are escaped, control characters written in
// octal; the cut falls only between whole escapes and whole characters (a
// byte with the continuation bytes after it), so that the string always
// closes and holds no half of a multi-byte character.
constexpr int maxpathstring = 99;

void dvipathstring(char* buf, const char* path) {
  int n = 0;
  buf[n++] = '(';
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p;) {
    char piece[8];
    int k = 0;
    if (*p == '(' || *p == ')' || *p == '\\') {
      piece[k++] = '\\';
      piece[k++] = static_cast<char>(*p++);
    } else if (*p < 32 || *p == 127) {
      k = std::snprintf(piece, sizeof piece, "\\%03o", *p++);
    } else {
      piece[k++] = static_cast<char>(*p++);
      while (k < 4 && *p >= 0x80 && *p < 0xc0) piece[k++] = static_cast<char>(*p++);
    }
    if (n - 1 + k > maxpathstring) break;
    for (int i = 0; i < k; ++i) buf[n++] = piece[i];
  }
  buf[n++] = ')';
  buf[n] = 0;
}

// True when sendfont defines the entry's font: a resident font always, a
// bitmap font when the section needs one of its characters.
bool downloaded(const sectionfont* entry) {
  if (entry->font->resident) return true;
  for (uint16_t word : entry->chars)
    if (word) return true;
  return false;
}

void startsection(sectionrec* section) {
  if (drv.multisection) {
    emitfigurefonts();
    writesetup();
  } else {
    emittoken("TeXDict");
    emittoken("begin");
  }
  emitinteger(drv.paperwidth);
  emitinteger(drv.paperheight);
  emitinteger(drv.mag);
  emitinteger(drv.hres);
  emitinteger(drv.vres);
  char path[104];
  dvipathstring(path, drv.dvipath ? drv.dvipath : "");
  emittoken(path);
  emittoken("@start");
  if (drv.multisection) emittoken("bos");

  // Glyph data carved next starts at an even offset.
  if (fonts.glyphpoolleft & 1) {
    ++fonts.glyphpool;
    --fonts.glyphpoolleft;
  }
  int number = 1;
  for (int i = 0; i < section->nfonts; ++i) {
    sectionfont* entry = &section->fonts[i];
    // A figure finds only the fonts the section really defines: a bitmap
    // font none of whose characters it needs is not downloaded at all.
    if (entry->flag && downloaded(entry)) entry->font->usemark = figureoutput;
    sendfont(entry, number++, dvitosp());
  }
  if (drv.multisection) {
    // Each section's figure fonts, now that its downloads have defined
    // them (the setup above came before them).
    emitfigurefonts();
    endline();
  }
  if (!drv.multisection) {
    // One section: its fonts belong to the prologue and the setup follows.
    emittoken("end");
    emitfigurefonts();
    writesetup();
  }
  for (int i = 0; i < section->nfonts; ++i) section->fonts[i].font->usemark = 0;
}

// The page number on standard error: its room counts the digits, a minus
// sign and the dots of its copies to come; the bracket counts one more.
void showpagenumber() {
  int width = decimalwidth(pg.count0);
  if (drv.pagerepeat < 20) width += drv.pagerepeat - 1;
  progressroom(width);
  progress(width + 1, "[%ld", static_cast<long>(pg.count0));
}

void showpagecopy() {
  progressroom(1);
  progress(1, ".");
}

void writepages(sectionrec* section) {
  int32_t p = section->start;
  if (!drv.reversepages) dviseek(p);
  for (int32_t n = 0; n < section->pages; ++n) {
    if (drv.reversepages) dviseek(p);
    pg.count0 = dvis4();
    showpagenumber();
    dviskip(bopcounts - 4);
    // The back pointer leads to the previous page's bop.
    p = wrapadd(dvis4(), 1);
    int32_t pagepos = 0;
    for (int32_t i = 0; i < drv.pagerepeat; ++i) {
      if (i == 0) {
        if (drv.pagerepeat > 1) pagepos = dvitell();
      } else {
        dviseek(pagepos);
        showpagecopy();
      }
      emitpage();
    }
    progress(2, "] ");
    if (!drv.reversepages) nextcommand();
  }
}

void endsection() {
  if (!drv.multisection && !drv.nocomments) {
    endline();
    outprintf("%%%%Trailer\n");
  }
  if (drv.multisection) {
    if (!drv.nocomments) {
      endline();
      outprintf("%%ZARVOSectionTrailer\n");
    }
    emittoken("eos");
  }
  emittoken("end");
  if (drv.multisection && !drv.nocomments) {
    endline();
    outprintf("%%ZARVOEndSection\n");
    out.outcolumn = 0;
  }
}

}  // namespace

void emitsection(sectionrec* section, int32_t copies) {
  startsection(section);
  for (int32_t c = 0; c < copies; ++c) writepages(section);
  endsection();
}
