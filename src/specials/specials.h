// Specials: reading a special's text, the table of special families that
// dispatches it in each pass, the families' page-begin hooks and the
// prologues they need.
//
// Every special is seen twice: predospecial in the first pass (page
// scanning and skipping, the prescan), dospecial in the output pass.  Both
// read the text into the free part of the string pool, trim it, and hand it
// to the first entry of the family table that answers to it in that pass.
//
// Adding a family: a file of its own holding its entries and handlers and a
// `specialfamily` record, a header of its own for what other files use of
// it (color.h, figures.h, tpic.h, em.h), and one line in the table of
// specials.cpp.  The literal and keyword families stay here with the
// dispatch, whose fallbacks they are.
#pragma once
#include <cstdint>

constexpr int16_t specialbudget = 20;   // warnspecial's warnings for the whole run
constexpr int maxspecialheaders = 4;    // prologues specialheaders can name at once

// A handler gets the whole trimmed text, writable: it is scratch space in
// the string pool, valid until the handler returns.
using firstpasshandler = void (*)(char* text, int scanning);
using secondpasshandler = void (*)(char* text);

// One text a family answers to.  The special's trimmed text begins with
// `text` (whole: is exactly `text`).  A null handler means the entry is not
// one of that pass's entries and the dispatch goes on with the next entry
// (the tpic commands mean something in the output pass only, and in the
// first pass go on to the keyword scan); a pass in which the entry matches
// but does nothing has the handler ignorespecial.
struct specialentry {
  const char* text;              // null ends a family's entries
  bool whole;
  bool needsprologue;            // meeting it in the first pass asks for "special.pro"
  firstpasshandler first;        // predospecial: text, and 1 when the page will be printed
  secondpasshandler second;      // dospecial
};

// A family: its entries, and hooks for the state it keeps across specials.
struct specialfamily {
  const char* name;
  const specialentry* entries;
  // At the start of every page of every pass: emit is 0 in scanning,
  // skipping and the prescan, 1 in interpretation (before the page's
  // contents, after its "bop"); pagepos is where the page's contents start
  // in the DVI file.  Null: no page state.
  void (*pagebegin)(int emit, int32_t pagepos);
  void (*reset)();               // with resetspecials; null: no state
};

// The families, in the order the dispatch tries them (specials.cpp); the
// last one answers to every text.
extern const specialfamily literalspecials;   // specials.cpp: landscape, papersize, header, !, ps:, "
extern const specialfamily colorspecials;     // color.cpp: color, background
extern const specialfamily tpicspecials;      // drawPS.cpp: pn, pa, fp, ... tx
extern const specialfamily emspecials;        // emline.cpp: em: (em:graph in emgraph.cpp)
extern const specialfamily keywordspecials;   // specials.cpp: keyword lists (psfile= ...)

// One literal header text (a special beginning with "!", without it).
struct literalheader {
  literalheader* next;
  const char* text;            // behind the node in its block, or in the pool
};

struct specialstate {
  bool needfinclude = false;   // fonts of included figures ("finclude.pro")
  bool needspecial = false;    // a special other than landscape, papersize, xtex: was met
  bool needcolor = false;      // a colour special was met ("color.pro")
  int16_t specialerrors = specialbudget;
  literalheader* literalheaders = nullptr;   // newest first
  // What nextkeyword found last: the keyword as written, its value ("" when
  // none was given) and the value read as a number.  Both texts lie in the
  // special's text, which the scanner cuts into pieces.
  const char* keyword = nullptr;
  const char* value = nullptr;
  float number = 0;
};
extern specialstate spc;
void resetspecials();

// The passes.  text is the special's text as the DVI layer read it
// (predospecial, dospecial), trimmed of blanks; null when nothing was left.
// scanning is 1 when the page will be printed (page scanning, the prescan),
// 0 when it is skipped.
void firstpassspecial(char* text, int scanning);
void outputspecial(char* text);
// The matching entry for a trimmed text in pass 1 or 2 (never null: the
// keyword family answers to everything).
const specialentry* findspecial(const char* text, int pass);
void ignorespecial(char* text, int scanning);
void ignorespecial(char* text);

// Page begin: every family's hook, in table order.  Called by page scanning
// (0), page skipping (0), the prescan (0) and page interpretation (1), with
// the DVI position of the page's contents.
void startpagespecials(int emit, int32_t pagepos);
// The prologues the specials met so far need, in the order they go into
// the header list: with first, those that come before the resident fonts'
// "texps.pro", else those after it.  Returns their number.
int specialheaders(bool first, const char* names[maxspecialheaders]);

// Literal header texts (specials beginning with "!"), after each prologue.
void emitliteralheaders();
// A problem in a special, within the run's budget of warnings.
void warnspecial(const char* text);
void warnspecialf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Keyword lists.  The keywords, in table order; the file keywords come
// first (their index is below specialfilekeywords).
enum specialkeyword {
  kwpsfile, kwifffile, kwtekfile, kwhsize, kwvsize, kwhoffset, kwvoffset, kwhscale,
  kwvscale, kwangle, kwllx, kwlly, kwurx, kwury, kwrwi, kwrhi, kwclip, specialkeywordcount
};
constexpr int specialfilekeywords = 3;
// Scans the keyword item at p (blanks first): the results go to spc.keyword,
// spc.value and spc.number, the keyword's table index (-1 when unknown) to
// index.  Returns where the next item starts, or null at the end of the
// text.  Separators and the value's end are overwritten with terminators.
char* nextkeyword(char* p, int* index);
// Literal PostScript straight into the output, broken at spaces after
// column 65 (never inside a string), between two line ends.
void emitrawtext(const char* text);
// The number at the start of s in the decimal form the "%f" conversion of
// formatted input reads (blanks first; sign, digits, point, exponent);
// false when there is none or it is not finite.
bool readdecimal(const char* s, double* value);
