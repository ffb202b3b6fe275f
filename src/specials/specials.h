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
// `specialfamily` record, and one line in the table of specials.cpp.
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
// ("xtex:" means something in the first pass only, and in the output pass
// is a keyword special like any unknown text); a pass in which the entry
// matches but does nothing has the handler ignorespecial.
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
  // contents, after its "bop").  Null: no page state.
  void (*pagebegin)(int emit);
  void (*reset)();               // with resetspecials; null: no state
};

// The families, in the order the dispatch tries them (specials.cpp); the
// last one answers to every text.
extern const specialfamily literalspecials;   // specials.cpp: landscape, papersize, header, !, ps:, "
extern const specialfamily colorspecials;     // color.cpp: color, background
extern const specialfamily tpicspecials;      // drawPS.cpp: pn, pa, fp, ... tx
extern const specialfamily emspecials;        // emline.cpp: em: (em:graph in emgraph.cpp)
extern const specialfamily keywordspecials;   // specials.cpp: keyword lists (psfile= ...)

struct specialstate {
  bool needfinclude = false;   // fonts of included figures ("finclude.pro")
  bool needspecial = false;    // a special other than landscape, papersize, xtex: was met
  bool needcolor = false;      // a colour special was met ("color.pro")
  int16_t specialerrors = specialbudget;
};
extern specialstate spc;
void resetspecials();

// The passes.  length is the special's byte count from the DVI opcode; the
// bytes are read through the DVI byte readers (so from the current virtual
// packet when one is being read).  scanning is 1 when the page will be
// printed (page scanning, the prescan), 0 when it is skipped.
void predospecial(int32_t length, int scanning);
void dospecial(int32_t length);
// The matching entry for a trimmed text in pass 1 or 2 (never null: the
// keyword family answers to everything).
const specialentry* findspecial(const char* text, int pass);
void ignorespecial(char* text, int scanning);
void ignorespecial(char* text);

// Page begin: every family's hook, in table order.  Called by page scanning
// (0), page skipping (0), the prescan (0) and page interpretation (1).
void startpagespecials(int emit);
// The prologues the specials met so far need, in the order they go into
// the header list: with first, those that come before the resident fonts'
// "texps.pro", else those after it.  Returns their number.
int specialheaders(bool first, const char* names[maxspecialheaders]);

// Literal header texts (specials beginning with "!"), after each prologue.
void emitliteralheaders();
// A problem in a special, within the run's budget of warnings.
void warnspecial(const char* text);

// Figures (figures.cpp), reached through keyword specials and "ps: plotfile".
void scanfigurecomments(const char* name);
void convertfigure(const char* converter, const char* name);
void emitfigurefonts();

// Colour (color.cpp).
void resetcolors();
void startpagecolor(int emit);

// em: lines (emline.cpp) and em:graph images (emgraph.cpp), which emcommand
// hands the text after "graph" to.
void emcommand(char* text);
void clearempoints();
void emimage(char* text);
