// Special dispatch: reading and trimming a special's text, the table of
// families, and the literal and keyword specials.
#include "specials/figures.h"
#include "specials/specials.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/arith.h"
#include "base/base.h"
#include "base/dimen.h"
#include "base/paths.h"
#include "fonts/type1.h"
#include "output/output.h"
#include "output/page.h"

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
  resetfigures();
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

void firstpassspecial(char* text, int scanning) {
  if (!text) return;
  if (pg.prescanning) {
    // The prescan of -a: a special has no effect, but the characters that
    // a figure's comments name must keep their rasters.
    int index;
    if (scanning && std::strncmp(text, "psfile", 6) == 0 && nextkeyword(text, &index) &&
        index == kwpsfile)
      markfigurefonts(spc.value);
    return;
  }
  if (drv.debugmask & 1) std::fprintf(drv.err, "Preprocessing special: %s\n", text);
  const specialentry* e = findspecial(text, 1);
  if (e->needsprologue) spc.needspecial = true;
  e->first(text, scanning);
}

void outputspecial(char* text) {
  if (!text) return;
  if (drv.debugmask & 1) std::fprintf(drv.err, "Processing special: %s\n", text);
  findspecial(text, 2)->second(text);
}

void startpagespecials(int emit, int32_t pagepos) {
  for (const specialfamily* f : families)
    if (f->pagebegin) f->pagebegin(emit, pagepos);
}

int specialheaders(bool first, const char* names[maxspecialheaders]) {
  int n = 0;
  if (first) {
    if (spc.needfinclude) names[n++] = "finclude.pro";
    return n;
  }
  if (spc.needspecial) names[n++] = "special.pro";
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

void warnspecialf(const char* format, ...) {
  // Past the budget nothing is said, so nothing need be formatted.
  if (spc.specialerrors < 0) return;
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  warnspecial(text);
}

// ---------------------------------------------------------------------------
// Helpers of the handlers

namespace {

bool startswith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// n characters on, but never past the end of the text.
char* skipchars(char* text, size_t n) {
  size_t len = std::strlen(text);
  return text + (n < len ? n : len);
}

char* skipblanks(char* p) {
  while (*p && isblank(*p)) ++p;
  return p;
}

bool isdigit(char c) { return c >= '0' && c <= '9'; }

// A string the page was building is shown before literal code that is
// written straight to the file, so that the code comes after it, as in the
// DVI file.
void showpendingtext() {
  if (out.pendinglen > 0) {
    flushstring();
    emitcommand('p');
  }
}

}  // namespace

bool readdecimal(const char* s, double* value) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  const char* start = s;
  if (*s == '+' || *s == '-') ++s;
  const char* digits = s;
  while (isdigit(*s)) ++s;
  bool any = s > digits;
  if (*s == '.') {
    const char* fraction = ++s;
    while (isdigit(*s)) ++s;
    any = any || s > fraction;
  }
  if (!any) return false;
  if (*s == 'e' || *s == 'E') {
    const char* e = s + 1;
    if (*e == '+' || *e == '-') ++e;
    if (isdigit(*e)) {
      while (isdigit(*e)) ++e;
      s = e;
    }
  }
  // Only the decimal form just matched goes to the library, which would
  // also read hexadecimal numbers and the words inf and nan.
  double v = std::strtod(std::string(start, s).c_str(), nullptr);
  if (!std::isfinite(v)) return false;
  *value = v;
  return true;
}

void emitrawtext(const char* text) {
  outchar('\n');
  int column = 0;
  bool instring = false;
  char prev = 0;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (column > 65 && c == ' ' && !instring) {
      outchar('\n');
      column = 0;
    } else {
      outchar(c);
      ++column;
    }
    if (c == '(' && prev != '\\')
      instring = true;
    else if (c == ')' && prev != '\\')
      instring = false;
    prev = c;
  }
  outchar('\n');
}

int figureexists(const char* name) {
  // A word that could not be a figure's file name is not tried: the name
  // would not fit the file name buffer, and a search with it could end the
  // run over a word that is merely unknown.
  if (!*name || std::strlen(name) >= maxfigurename) return 0;
  // Under -R a name that may not be opened is no figure: the warning about
  // the unknown keyword names it.
  if (!documentname(name)) return 0;
  FILE* f = search(paths.figpath, name, "r");
  if (!f) return 0;
  std::fclose(f);
  return 1;
}

// ---------------------------------------------------------------------------
// Literal specials: paper and orientation requests, header files, literal
// header text ("!"), literal PostScript ("ps:", and a leading double quote).

namespace {

const char* const landscapewarning =
    "both landscape and papersize specified:  ignoring landscape";

void landscapespecial(char* /*text*/, int /*scanning*/) {
  if (drv.paperwidth != 0 || drv.paperheight != 0)
    message(landscapewarning);
  else
    drv.landscape = true;
}

// The first complete paper size wins; it also wins over landscape.
void papersizespecial(char* text, int /*scanning*/) {
  char* p = skipchars(text, 9);
  while (*p == '=' || *p == ' ') ++p;
  if (drv.paperwidth != 0 && drv.paperheight != 0) return;
  if (drv.landscape) {
    message(landscapewarning);
    drv.landscape = false;
  }
  readdimenpair(p, &drv.paperwidth, &drv.paperheight);
}

// header=name, header = (name) and the like: the bare name.
void headerspecial(char* text, int /*scanning*/) {
  char* p = skipchars(text, 6);
  while (*p && (isblank(*p) || *p == '=' || *p == '(')) ++p;
  char* e = p + std::strlen(p);
  while (e > p && (isblank(e[-1]) || e[-1] == ')')) --e;
  *e = 0;
  if (*p && documentfile(p)) {
    // A font program asked for by name is sent whole.
    t1sendwhole(p);
    queueheader(p);
  }
}

void literalheaderspecial(char* text, int /*scanning*/) {
  const char* t = text + 1;
  size_t n = std::strlen(t);
  // The node and its text in one block as long as they fit into one; a
  // longer text (LaTeX packages write headers of tens of kilobytes) goes
  // into the string pool.
  constexpr size_t nodesize = sizeof(literalheader*);
  literalheader* node;
  if (nodesize + n + 1 <= static_cast<size_t>(maxblock)) {
    int32_t size = static_cast<int32_t>(nodesize + n + 1);
    auto* block = static_cast<char*>(getmemas(size, sizeof(literalheader) + n + 1));
    node = reinterpret_cast<literalheader*>(block);
    char* copy = block + sizeof(literalheader);
    std::memcpy(copy, t, n + 1);
    node->text = copy;
  } else {
    node = static_cast<literalheader*>(getmemas(static_cast<int32_t>(nodesize), sizeof(literalheader)));
    node->text = poolstring(t);
  }
  node->next = spc.literalheaders;
  spc.literalheaders = node;
}

// "ps::" writes its code where the current point is, or (with [begin]) sets
// it first; "ps: plotfile name" copies a file at the point; any other "ps:"
// code runs at the point.  Literal code may move the point, change the
// font, or take what follows into a procedure of its own that runs later
// (more than once, or never): the position, font and rule size the
// PostScript side holds are unknown after it as well as before it.
void psspecial(char* text) {
  forgetstate();
  if (text[3] == ':') {
    char* rest = text + 4;
    if (startswith(rest, "[begin]")) {
      syncposition();
      emitrawtext(text + 11);
    } else if (startswith(rest, "[end]")) {
      showpendingtext();
      emitrawtext(text + 9);
    } else {
      showpendingtext();
      emitrawtext(rest);
    }
  } else if (startswith(text + 3, " plotfile ")) {
    syncposition();
    char* p = skipchars(text, 13);
    while (*p == ' ') ++p;
    char* name;
    if (*p == '"') {
      name = ++p;
      while (*p && *p != '"') ++p;
    } else {
      name = p;
      while (*p && *p != ' ') ++p;
    }
    *p = 0;
    if (*name == '`')
      includefigure(name + 1, true);
    else
      includefigure(name, false);
  } else {
    syncposition();
    emitrawtext(text + 3);
  }
  forgetstate();
}

// A leading double quote: literal code in the figure frame, at the point.
// There is no closing quote to take off.
void quotedspecial(char* text) {
  syncposition();
  emittoken("@beginspecial");
  emittoken("@setspecial");
  emitrawtext(text + 1);
  emittoken("\n@endspecial");
}

// In the order of the first pass, then the output pass's own; the quoted
// text means nothing in the first pass (it is not scanned for figures), and
// "xtex:" (the specials of an old previewer) means nothing in either.
const specialentry literalentries[] = {
    {"landscape", false, false, landscapespecial, ignorespecial},
    {"papersize", false, false, papersizespecial, ignorespecial},
    {"xtex:", false, false, ignorespecial, ignorespecial},
    {"header", false, true, headerspecial, ignorespecial},
    {"!", false, true, literalheaderspecial, ignorespecial},
    {"ps:", false, true, nullptr, psspecial},
    {"\"", false, true, ignorespecial, quotedspecial},
    {nullptr, false, false, nullptr, nullptr},
};

}  // namespace

const specialfamily literalspecials = {"literal", literalentries, nullptr, nullptr};

// After the prologue of each output file: the "!" texts in the order the
// document gave them, in the dictionary that page code opens with
// "SDict begin".
void emitliteralheaders() {
  if (!spc.literalheaders) return;
  emittoken("TeXDict");
  emittoken("begin");
  emittoken("@defspecial\n");
  // The list is newest first: write it from its far end.
  std::vector<const literalheader*> texts;
  for (const literalheader* h = spc.literalheaders; h; h = h->next) texts.push_back(h);
  for (size_t k = texts.size(); k > 0; --k) emitrawtext(texts[k - 1]->text);
  emittoken("\n@fedspecial");
  emittoken("end");
}

// ---------------------------------------------------------------------------
// Keyword specials: a list of keywords and values, figures among them
// (psfile=...).  The first pass scans a leading psfile's comments; the
// output pass writes the "@beginspecial" frame.

namespace {

const char* const keywordnames[specialkeywordcount] = {
    "psfile", "ifffile", "tekfile", "hsize", "vsize", "hoffset", "voffset", "hscale", "vscale",
    "angle",  "llx",     "lly",     "urx",   "ury",   "rwi",     "rhi",     "clip",
};
// The command a file keyword's file goes through first; none for psfile.
const char* const figureconverters[specialfilekeywords] = {nullptr, "iff2ps", "tek2ps"};

// The keyword's index, its letters A to Z compared without case; -1 when
// it is not one.
int findkeyword(const char* word) {
  for (int i = 0; i < specialkeywordcount; ++i) {
    const char* a = word;
    const char* b = keywordnames[i];
    while (*a && *b) {
      char c = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
      if (c != *b) break;
      ++a;
      ++b;
    }
    if (!*a && !*b) return i;
  }
  return -1;
}

// An integer when the value is one to within a thousandth, else six
// decimals of the single-precision value (33.3 is written 33.299999).
void emitnumber(float value) {
  double v = value;
  int32_t r = v >= 0 ? toint32(v + 0.5) : toint32(v - 0.5);
  double d = r - v;
  if (d > -0.001 && d < 0.001) {
    emitinteger(r);
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    emittoken(text);
  }
}

// First pass: only a psfile keyword standing first has its figure's
// comments read.
void keywordscan(char* text, int scanning) {
  if (!scanning) return;
  int index;
  if (nextkeyword(text, &index) && index == kwpsfile) scanfigurecomments(spc.value);
}

void keywordspecial(char* text) {
  const char* file = nullptr;
  const char* converter = nullptr;
  syncposition();
  emittoken("@beginspecial");
  int index;
  for (char* p = text; (p = nextkeyword(p, &index));) {
    if (index < 0) {
      // A figure may be named by its file name alone.
      if (!file && figureexists(spc.keyword))
        file = spc.keyword;
      else
        warnspecialf("Unknown keyword (%s) in \\special will be ignored", spc.keyword);
    } else if (index < specialfilekeywords) {
      if (file) {
        warnspecialf("More than one \\special %s given; %s ignored", "psfile", spc.value);
      } else if (*spc.value) {
        file = spc.value;
        converter = figureconverters[index];
      }
    } else {
      if (index != kwclip) emitnumber(spc.number);
      emittoken((std::string("@") + spc.keyword).c_str());
    }
  }
  emittoken("@setspecial");
  if (file) {
    if (converter)
      convertfigure(converter, file);
    else if (*file == '`')
      includefigure(file + 1, true);
    else
      includefigure(file, false);
  } else {
    warnspecial("No \\special psfile was given; figure will be blank");
  }
  emittoken("@endspecial");
}

const specialentry keywordentries[] = {
    {"", false, true, keywordscan, keywordspecial},
    {nullptr, false, false, nullptr, nullptr},
};

}  // namespace

const specialfamily keywordspecials = {"keyword", keywordentries, nullptr, nullptr};

char* nextkeyword(char* p, int* index) {
  p = skipblanks(p);
  if (!*p) return nullptr;
  char* keyword = p;
  while (*p && !isblank(*p) && *p != '=') ++p;
  char separator = *p;
  if (*p) *p++ = 0;
  spc.keyword = keyword;
  spc.value = "";
  spc.number = 0;
  *index = findkeyword(keyword);
  // An unknown keyword's value is scanned as a keyword of its own.
  if (*index < 0 || *index == kwclip) return p;
  if (separator && separator != '=') {
    p = skipblanks(p);
    if (*p == '=') {
      separator = '=';
      ++p;
    }
  }
  if (separator == '=') {
    p = skipblanks(p);
    char* value;
    if (*p == '\'' || *p == '"') {
      char quote = *p++;
      value = p;
      while (*p && *p != quote) ++p;
    } else {
      value = p;
      while (*p && *p != ' ') ++p;
    }
    if (*p) *p++ = 0;
    spc.value = value;
  }
  if (*index >= specialfilekeywords) {
    // A value beyond the range of a float is no number either.
    double v = 0;
    if (readdecimal(spc.value, &v) && std::fabs(v) <= FLT_MAX) {
      spc.number = static_cast<float>(v);
    } else {
      warnspecialf("Non-numeric value (%s) given for keyword %s", spc.value, spc.keyword);
      spc.number = 0;
    }
  }
  return p;
}
