// PostScript output: primitives, file copying, document frame, paper,
// header files and the bounding box.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/arith.h"
#include "base/bytesource.h"

struct charrec;
struct sectionrec;

constexpr int32_t nopos = -314159265;
constexpr int maxpending = 76;
constexpr int32_t outbuffersize = 262144;  // output written to the file at a time

struct namenode {
  namenode* next;
  char name[1];           // the characters follow
};
struct namelist {
  namenode* head = nullptr;
  namenode* tail = nullptr;
};

struct paperrec {
  paperrec* next;
  int32_t width;
  int32_t height;
  const char* name;
  const char* code;
};

struct outstate {
  // Primitives
  int16_t outcolumn = 0;
  bool afterdelim = true;
  char pendingtext[maxpending + 4] = {};   // its first pendinglen bytes; no terminator
  int16_t pendinglen = 0;
  int32_t pshpos = nopos, psvpos = nopos;
  int32_t lastmove = 0;
  int32_t lastrulew = nopos, lastruleh = nopos;
  int16_t currentpsfont = -1;
  uint16_t includemode = 0;

  // Document and paper
  paperrec* paperlist = nullptr;
  paperrec defaultpaper = {nullptr, 40258437, 52099154, "letter", ""};
  paperrec* chosenpaper = nullptr;
  const char* epsfbox = nullptr;
  // Works out the box of the document's one page for -E ("llx lly urx ury",
  // or null when there is none): the DVI layer's, which the main sequence
  // sets here, so that the document frame need not know the DVI file.
  const char* (*pagebox)() = nullptr;
  bool setupwritten = false;
  int32_t pageseq = 0;
  namelist documentfonts;
  bool writeerror = false;   // "Problems with file writing" was reported
  // With separate section files: the section the file being opened holds
  // (the next one of the plan on every startdocument).
  sectionrec* filesection = nullptr;

  // Header files, and the font map's download files left out as unsound
  namelist headerlist;
  namelist leftout;

  // The output buffer: the bytes of the open document (drv.outfile) not yet
  // written to it.  With no document open, next and end are null and what
  // is written is dropped.
  char* outbuffer = nullptr;
  char* outnext = nullptr;
  char* outend = nullptr;
  bool writefailed = false;   // a block could not be written
  int writeerrno = 0;         // the system's reason for the first failure

  // Files copied into the output, and header files scanned for their memory.
  bytesource copy;
  bytesource headerscan;

  // The PostScript of the last figure that had to be held in memory (a
  // decompressed file, the section of a DOS EPS file), and what it was:
  // "z:" (gzip), "b:" (bzip2) or "d:" (DOS) and the full name found; empty
  // when nothing is held.
  std::vector<uint8_t> figuredata;
  std::string figurekey;
  const char* figurefault = nullptr;   // why figurekey's figure could not be read
};
extern outstate out;
void resetoutput();

// The output file: every byte of the document goes through the buffer
// behind outchar, outblock, outstring and outprintf.  outopen makes a stream
// the open document (drv.outfile); outflush writes what is buffered and
// flushes the stream (before anything else touches the stream: closing it,
// reading what a test wrote); outclose flushes and leaves no document open,
// returning false when a write failed.  The stream stays the caller's to
// close.
void outopen(FILE* file);
void outflush();
bool outclose();
void outspill(int c);
inline void outchar(int c) {
  if (out.outnext < out.outend) [[likely]] {
    *out.outnext++ = static_cast<char>(c);
    return;
  }
  outspill(c);
}
void outblockspill(const char* bytes, int32_t n);
inline void outblock(const char* bytes, int32_t n) {
  // Tokens are short: a loop is cheaper than a call of memcpy.
  if (n <= 16 && n <= out.outend - out.outnext) [[likely]] {
    for (int32_t i = 0; i < n; ++i) out.outnext[i] = bytes[i];
    out.outnext += n;
    return;
  }
  outblockspill(bytes, n);
}
inline void outstring(const char* s) { outblock(s, static_cast<int32_t>(std::strlen(s))); }
void outprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

void emittoken(const char* text);
void emitcommand(char letter);
void emitinteger(int32_t n);
void emitreal(double x);
void emithex(const uint8_t* bytes, int32_t count);
void emitrawchar(int c);
void addstringchar(int code);
void flushstring();
void endline();
// The label of the font numbered n (1 up, 0 taken as 1): two letters,
// "Fa" to "Fz", "FA" to "F9", then "Ga" on, into buffer (3 bytes).
void fontlabel(int n, char* buffer);
void emitfontselect(int n);
void syncposition();
void forgetstate();
void emitrule(int32_t w, int32_t ht);
// A character at the interpreter's position in the font labelled psnum,
// which moves the PostScript point by its escapement.
void emitchar(int16_t psnum, int code, int32_t escapement);
// The characters a PostScript string holds as themselves; the others are
// written with a backslash.
struct plaintable {
  bool plain[256];
  constexpr plaintable() : plain{} {
    for (int c = 32; c < 127; ++c) plain[c] = c != '%' && c != '(' && c != ')' && c != '\\';
  }
};
inline constexpr plaintable plainstringchars;
// emitchar's commonest case, inline for the interpreter's runs of
// characters: the character is set at (h, v), where the PostScript point
// stands, in the font psnum selected last, and stands for itself in a
// string, so that it only joins the pending string.  False, with nothing
// done, when emitchar has more to write.
inline bool emitplainchar(int32_t h, int32_t v, int16_t psnum, int code, int32_t escapement) {
  if (out.pshpos != h || out.psvpos != v || out.currentpsfont != psnum || out.pendinglen > 72 ||
      !plainstringchars.plain[code & 255])
    return false;
  out.pendingtext[out.pendinglen++] = static_cast<char>(code);
  out.pshpos = wrapadd(h, escapement);
  return true;
}
// emitplainchar for a character that follows the last one emitted, on the
// same line and in the same font.
inline bool emitnextchar(int32_t h, int code, int32_t escapement) {
  if (out.pshpos != h || out.pendinglen > 72 || !plainstringchars.plain[code & 255]) return false;
  out.pendingtext[out.pendinglen++] = static_cast<char>(code);
  out.pshpos = wrapadd(h, escapement);
  return true;
}
// The pending string of n bytes in its parentheses at to, straight into
// the output buffer, which has room for the whole of pendingtext and the
// parentheses; returns the end.  The copy is of a fixed size (16 bytes for
// a word, the whole of pendingtext for a longer string), of which the
// string's own n bytes stay.
inline char* putpendingstring(char* to, int32_t n) {
  to[0] = '(';
  if (n < 16) {
    std::memcpy(to + 1, out.pendingtext, 16);
  } else {
    std::memcpy(to + 1, out.pendingtext, sizeof out.pendingtext);
  }
  to[n + 1] = ')';
  return to + n + 2;
}
// emitchar's next case, the first character of a word: set at (h, v) after
// a small move along the line from the end of the last word's string, in
// the same font, standing for itself in a string.  What syncposition,
// flushstring, emitcommand and addstringchar would write (the string, the
// letter that shows it and moves, and the new string) is written in one
// piece when no line breaks and no number is needed.  False, with nothing
// done, otherwise.
inline bool emitwordchar(int32_t h, int32_t v, int16_t psnum, int code, int32_t escapement) {
  int32_t n = out.pendinglen;
  if (out.psvpos != v || out.pshpos == h || n <= 0 || out.outcolumn + n + 4 > 78 ||
      out.currentpsfont != psnum || !plainstringchars.plain[code & 255] ||
      out.outend - out.outnext <= static_cast<int32_t>(sizeof out.pendingtext) + 2)
    return false;
  int32_t d = wrapsub(h, out.pshpos);
  char letter;
  if (d > -5 && d < 5) {
    letter = static_cast<char>('p' + d);
  } else {
    int32_t e = wrapsub(d, out.lastmove);
    if (e <= -5 || e >= 5) return false;
    letter = static_cast<char>('g' + e);
    out.lastmove = d;
  }
  char* to = putpendingstring(out.outnext, n);
  *to++ = letter;
  out.outnext = to;
  out.outcolumn = static_cast<int16_t>(out.outcolumn + n + 3);
  out.afterdelim = false;
  out.pendingtext[0] = static_cast<char>(code);
  out.pendinglen = 1;
  out.pshpos = wrapadd(h, escapement);
  return true;
}
void includefile(const char* name);
void includefigure(const char* name, bool backquoted);
// Figure files (figurefile.cpp): opens the PostScript of the figure named
// (without its backquote; backquoted: the name is a command) into s, from
// its file or from memory, for the copy and for the scan of its comments;
// false, with a warning when warn is set, when the figure is to stay empty
// (not found, a command that is not run, a decompression fault, a damaged
// DOS EPS header).
constexpr int32_t maxfiguredata = 256 << 20;   // bytes a figure may hold in memory
bool openfigure(bytesource& s, const char* name, bool backquoted, bool warn);

// Document
void selectpaper();
void startdocument();
void writesetup();
void openpage();
void closepage();
void finishdocument();
void writepapercode(const char* code, bool headerlines);
// Pages the output file being opened will hold, copies included.
int32_t filepagecount();
int16_t sptobp(int32_t length);
bool nearsize(int32_t difference);
bool namesequal(const char* a, const char* b);

// Header files and name lists
bool addname(const char* name, namelist* list);
const char* nextname(namenode** cursor);
bool queueheader(const char* name);
// A download file of a resident font: queued as a header file when it is
// sound; an empty or damaged font file is left out with one warning.
bool queuedownload(const char* name);
// Why queuedownload leaves a download file out, or null when it is sound
// (program: whether its contents show it to be a font program).
const char* downloadfault(const char* name, bool* program);
// The second half of queueheader, for a name already in the list: finds the
// file along the header path and charges its memory.
void chargeheader(const char* name);
void emitheaders();

