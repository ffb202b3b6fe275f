// Special dispatch: reading and trimming a special's text, the table of
// families, and the literal and keyword specials.
//
// The literal and keyword specials are not interpreted yet: their handlers
// consume the text without effect, so that a document's specials change
// nothing in its output until their family is built.
#include "specials/specials.h"

#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "dvi/dvi.h"

specialstate spc;

namespace {

// The table: the families in the order the dispatch tries them.  No two
// entries answer to the same text, except the keyword family's, which
// answers to every text and so comes last.
const specialfamily* const families[] = {
    &literalspecials, &colorspecials, &tpicspecials, &emspecials, &keywordspecials,
};

}  // namespace

void resetspecials() {
  for (const specialfamily* f : families)
    if (f->reset) f->reset();
  spc = specialstate{};
}

void ignorespecial(char* /*text*/, int /*scanning*/) {}
void ignorespecial(char* /*text*/) {}

// ---------------------------------------------------------------------------
// Reading and dispatch

namespace {

// A blank is a byte of 0 to 32 or 128 to 255: the test of a signed
// character against the space.
bool isblank(char c) { return static_cast<signed char>(c) <= ' '; }

// Reads the special's bytes into the free part of the pool (poolnext is not
// advanced: the text is scratch space) and trims it.  Null when nothing but
// blanks is left, or (first pass) while the prescan only consumes specials.
char* readspecial(int32_t length, bool firstpass) {
  if (length > drv.poollimit - drv.poolnext)
    message(firstpass ? "! out of string space in predospecial"
                      : "! out of string space in dospecial");
  char* text = drv.poolnext;
  dviblock(reinterpret_cast<uint8_t*>(text), length);
  if (firstpass && dvi.prescanning) return nullptr;
  int32_t n = length;
  while (n > 0 && isblank(text[n - 1])) --n;
  if (n == 0) return nullptr;
  text[n] = 0;
  while (isblank(*text)) ++text;
  return text;
}

bool matches(const specialentry& e, const char* text) {
  if (e.whole) return std::strcmp(text, e.text) == 0;
  return std::strncmp(text, e.text, std::strlen(e.text)) == 0;
}

}  // namespace

const specialentry* findspecial(const char* text, int pass) {
  for (const specialfamily* f : families) {
    for (const specialentry* e = f->entries; e->text; ++e) {
      if (pass == 1 ? !e->first : !e->second) continue;
      if (matches(*e, text)) return e;
    }
  }
  return &keywordspecials.entries[0];   // the keyword family answers to every text
}

void predospecial(int32_t length, int scanning) {
  char* text = readspecial(length, true);
  if (!text) return;
  if (drv.debugmask & 1) std::fprintf(drv.err, "Preprocessing special: %s\n", text);
  const specialentry* e = findspecial(text, 1);
  if (e->needsprologue) spc.needspecial = true;
  e->first(text, scanning);
}

void dospecial(int32_t length) {
  char* text = readspecial(length, false);
  if (!text) return;
  if (drv.debugmask & 1) std::fprintf(drv.err, "Processing special: %s\n", text);
  findspecial(text, 2)->second(text);
}

void startpagespecials(int emit) {
  for (const specialfamily* f : families)
    if (f->pagebegin) f->pagebegin(emit);
}

int specialheaders(bool first, const char* names[maxspecialheaders]) {
  int n = 0;
  if (first) {
    if (spc.needfinclude) names[n++] = "finclude.pro";
    return n;
  }
  // "special.pro" comes with the literal and keyword specials' output:
  // until they write any, spc.needspecial asks for nothing.
  if (spc.needcolor) names[n++] = "color.pro";
  return n;
}

void warnspecial(const char* text) {
  if (spc.specialerrors > 0) {
    message(text);
  } else if (spc.specialerrors == 0) {
    message("more errors in special, being ignored . . .");
  }
  if (spc.specialerrors >= 0) --spc.specialerrors;
}

// ---------------------------------------------------------------------------
// Literal specials: paper and orientation requests, header files, literal
// header text ("!"), literal PostScript ("ps:", and a leading double quote).

namespace {

void landscapespecial(char* /*text*/, int /*scanning*/) {}
void papersizespecial(char* /*text*/, int /*scanning*/) {}
void headerspecial(char* /*text*/, int /*scanning*/) {}
void literalheaderspecial(char* /*text*/, int /*scanning*/) {}
void psspecial(char* /*text*/) {}
void quotedspecial(char* /*text*/) {}

// In the order of the first pass, then the output pass's own; the quoted
// text means nothing in the first pass (it is not scanned for figures).
const specialentry literalentries[] = {
    {"landscape", false, false, landscapespecial, ignorespecial},
    {"papersize", false, false, papersizespecial, ignorespecial},
    {"xtex:", false, false, ignorespecial, nullptr},
    {"header", false, true, headerspecial, ignorespecial},
    {"!", false, true, literalheaderspecial, ignorespecial},
    {"ps:", false, true, nullptr, psspecial},
    {"\"", false, true, ignorespecial, quotedspecial},
    {nullptr, false, false, nullptr, nullptr},
};

}  // namespace

const specialfamily literalspecials = {"literal", literalentries, nullptr, nullptr};

void emitliteralheaders() {}

// ---------------------------------------------------------------------------
// Keyword specials: a list of keywords and values, figures among them
// (psfile=...).  The first pass scans a leading psfile's comments; the
// output pass writes the "@beginspecial" frame.

namespace {

void keywordscan(char* /*text*/, int /*scanning*/) {}
void keywordspecial(char* /*text*/) {}

const specialentry keywordentries[] = {
    {"", false, true, keywordscan, keywordspecial},
    {nullptr, false, false, nullptr, nullptr},
};

}  // namespace

const specialfamily keywordspecials = {"keyword", keywordentries, nullptr, nullptr};
