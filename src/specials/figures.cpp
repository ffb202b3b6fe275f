// Figures: the fonts and memory that an included PostScript figure
// declares in its leading comments (first pass), figures passed through a
// converter command, and the definitions of the figures' fonts in the
// setup.  Reached through keyword specials (psfile=, ifffile=, tekfile=).
//
// A figure names the bitmap fonts it was made with in lines such as
//   %*Font: cmr10 10 10 41:F0
// (name, scaled size and design size in PostScript points, and which
// characters it sets, from code 0x41 on, four to a hexadecimal digit).
// Those fonts are loaded and downloaded like the document's own; the setup
// then tells the figure under which names and sizes to find them
// ("fstore", finclude.pro).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/arith.h"
#include "base/base.h"
#include "base/paths.h"
#include "fonts/fontrec.h"
#include "fonts/fonts.h"
#include "output/output.h"
#include "output/page.h"
#include "platform/platform.h"
#include "specials/figures.h"
#include "specials/specials.h"

figurestate fig;
figurecharges figcharge;

void resetfigures() {
  srcfree(fig.figure);
  fig = figurestate{};
}

namespace {

// The words of a comment line, separated by runs of spaces.
struct words {
  char* next;
  explicit words(char* text) : next(text) {}
  char* word() {
    while (*next == ' ') ++next;
    if (!*next) return nullptr;
    char* w = next;
    while (*next && *next != ' ') ++next;
    if (*next) *next++ = 0;
    return w;
  }
};

// A figure's size in PostScript points as DVI units; 0 when the word is
// missing or no number.
int32_t figuresize(const char* word) {
  double points;
  if (!word || !readdecimal(word, &points)) return 0;
  double perpoint = drv.hres / (72.0 * pg.hpixconv);
  return toint32(points * perpoint);
}

// "dir/name": the area is the part up to and including the last "/".
// Both go into the pool, the area first (an empty one as a lone
// terminator).
void splitfontname(const char* text, const char** area, const char** name) {
  const char* slash = std::strrchr(text, '/');
  size_t arealen = slash ? static_cast<size_t>(slash - text) + 1 : 0;
  std::string a(text, arealen);
  *area = poolstring(a.c_str());
  *name = poolstring(text + arealen);
}

void addfigurefamily(fontrec* font) {
  drv.fontmem = wrapsub(drv.fontmem, 20);
  for (int i = 0; i < fig.nfamilies; ++i) {
    fontrec* head = fig.families[i];
    if (std::strcmp(head->name, font->name) == 0 && std::strcmp(head->area, font->area) == 0) {
      font->famnext = head;
      fig.families[i] = font;
      return;
    }
  }
  if (fig.nfamilies >= maxfigurefamilies) message("! Too many fonts in included psfiles");
  int32_t cost = static_cast<int32_t>(std::strlen(font->name) + std::strlen(font->area)) + 40;
  drv.fontmem = wrapsub(drv.fontmem, cost);
  font->famnext = nullptr;
  fig.families[fig.nfamilies++] = font;
}

bool ishexdigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexdigit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The usage table: two hexadecimal digits giving the first code, a colon,
// then a digit for every four codes, the most significant bit first.
// goodusage drops the table's line end and tells whether it is well formed;
// forusage calls mark for every code a good table names.
bool goodusage(char* table) {
  size_t n = std::strlen(table);
  if (n > 0 && table[n - 1] == '\n') table[--n] = 0;
  bool good = n >= 3 && ishexdigit(table[0]) && ishexdigit(table[1]) && table[2] == ':';
  for (size_t i = 3; good && i < n; ++i) good = ishexdigit(table[i]);
  return good;
}

void forusage(const char* table, fontrec* font, void (*mark)(fontrec*, int)) {
  size_t n = std::strlen(table);
  int code = hexdigit(table[0]) * 16 + hexdigit(table[1]);
  for (size_t i = 3; i < n && code < 256; ++i) {
    int digit = hexdigit(table[i]);
    for (int bit = 8; bit > 0 && code < 256; bit >>= 1, ++code)
      if (digit & bit) mark(font, code);
  }
}

void markfigurechars(fontrec* font, char* table) {
  if (!goodusage(table)) {
    std::fprintf(drv.err, "%s\n", table);
    message("Bad syntax in included font usage table");
    return;
  }
  // Only a bitmap font (or one with widths alone) has characters to
  // download: a font the figure names that turns out to be virtual holds
  // packets, not glyphs, and never becomes one of a section's downloads.
  if (font->loadstate != fontloaded) return;
  forusage(table, font, [](fontrec* f, int code) {
    pg.pagevm = wrapadd(pg.pagevm, 1);
    figcharge.character(f, code);
  });
}

void readfigurefont(char* text) {
  words w(text);
  char* fontname = w.word();
  if (!fontname) return;
  // The font's name with its area is where its files are looked for.
  if (!documentfile(fontname)) return;
  char* poolmark = drv.poolnext;
  const char* area;
  const char* name;
  splitfontname(fontname, &area, &name);
  char* sizeword = w.word();
  int32_t size = figuresize(sizeword);
  if (size == 0) {
    std::fprintf(drv.err, "%s\n", fontname);
    message("No scaled size for included font");
    poolgiveback(poolmark);
    return;
  }
  int32_t dsize = figuresize(w.word());
  if (dsize == 0) {
    std::fprintf(drv.err, "%s\n", fontname);
    message("No design size for included font");
    poolgiveback(poolmark);
    return;
  }
  char* table = w.word();
  char empty[1] = {0};
  if (!table) table = empty;

  fontrec* font = lookupfont(name, area, size, sizeword);
  if (font) {
    poolgiveback(poolmark);
    figcharge.font(font);
    if (!font->figname) {
      font->figname = poolstring(sizeword);
      addfigurefamily(font);
    }
  } else {
    font = figurefont(name, area, size, dsize, sizeword);
    figcharge.font(font);
    addfigurefamily(font);
  }
  spc.needfinclude = true;
  font->usemark = figureonpage;
  markfigurechars(font, table);
}

// The larger of the one or two numbers of a "%%VMusage:" comment.
int32_t readvmusage(char* text) {
  words w(text);
  char* first = w.word();
  if (!first) {
    message("Missing data in VMusage comment");
    return 0;
  }
  auto value = [](const char* s) {
    // The low 32 bits, as the printer's accounts keep them.
    long long v = std::strtoll(s, nullptr, 10);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
  };
  int32_t amount = value(first);
  if (char* second = w.word()) {
    int32_t b = value(second);
    if (b > amount) amount = b;
  }
  return amount;
}

// A name PostScript reads as a literal name after "/".
bool plainpsname(const char* name) {
  size_t n = std::strlen(name);
  if (n >= static_cast<size_t>(maxfigurefontname)) return false;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32 || c > 126 || std::strchr("()<>[]{}%/", c)) return false;
  }
  return true;
}

// The font's name as PostScript makes it: a literal name, or a string that
// cvn turns into one.  A string too long for one piece of the pending
// string (which would be shown in pieces) goes as hexadecimal digits, which
// may break across lines.
void emitfontname(const char* area, const char* name) {
  if (!*area && plainpsname(name)) {
    emittoken((std::string("/") + name).c_str());
    return;
  }
  std::string whole = std::string(area) + name;
  int32_t escaped = 0;
  for (unsigned char c : whole)
    escaped += c < 32 || c == 37 || c >= 127 ? 4 : c == '(' || c == ')' || c == '\\' ? 2 : 1;
  if (escaped <= 72) {
    for (unsigned char c : whole) addstringchar(c);
    flushstring();
  } else {
    emitrawchar('<');
    emithex(reinterpret_cast<const uint8_t*>(whole.data()), static_cast<int32_t>(whole.size()));
    emitrawchar('>');
  }
  emittoken("cvn");
}

// A "%*Font:" line met by the prescan of -a: a font the document knows
// already has the characters it names marked, so that their rasters are
// kept.  (A font only figures name is met first in planning and keeps all
// of its rasters.)  Nothing is charged or reported here; planning reads the
// line again.
void markfigurefont(char* text) {
  words w(text);
  char* fontname = w.word();
  if (!fontname) return;
  char* poolmark = drv.poolnext;
  const char* area;
  const char* name;
  splitfontname(fontname, &area, &name);
  char* sizeword = w.word();
  int32_t size = figuresize(sizeword);
  bool sized = size != 0 && figuresize(w.word()) != 0;
  char* table = w.word();
  fontrec* font = sized ? lookupfont(name, area, size, sizeword) : nullptr;
  drv.poolnext = poolmark;
  if (!font || !table) return;
  figcharge.mark(font);
  if (font->loadstate != fontmarked || !goodusage(table)) return;
  forusage(table, font, [](fontrec* f, int code) { f->chars[code].flags = chdrawable; });
}

// The figure's leading comment lines (their line ends removed), each handed
// to `line` with the context; reading stops at the first line that is not
// one.  False when the figure is not found.
bool readleadingcomments(const char* name, void (*line)(char* text, size_t n, void* context),
                         void* context) {
  // The name lies in the free part of the pool, which the font lines fill.
  // A name with a leading backquote is a command (a decompressed figure).
  // Figures that cannot be read are passed over in silence: the output
  // pass reports them.
  bool backquoted = *name == '`';
  std::string file = backquoted ? name + 1 : name;
  bytesource& s = fig.figure;
  if (!openfigure(s, file.c_str(), backquoted, false)) return false;
  char text[figurelinesize];
  while (srcline(s, text, figurelinesize) > 0) {
    if (text[0] != '%' || (text[1] != '!' && text[1] != '%' && text[1] != '*')) break;
    // A line end written by a DOS program (CR LF) is one line end.
    size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '\n') text[--n] = 0;
    if (n > 0 && text[n - 1] == '\r') text[--n] = 0;
    line(text, n, context);
  }
  srcclose(s);
  return true;
}

}  // namespace

void markfigurefonts(const char* name) {
  readleadingcomments(
      name,
      [](char* line, size_t, void*) {
        if (std::strncmp(line, "%*Font:", 7) == 0) markfigurefont(line + 7);
      },
      nullptr);
}

void scanfigurecomments(const char* name) {
  struct memory {
    int32_t sum;
    bool usage;
  } vm = {pg.pagevm, false};
  bool found = readleadingcomments(
      name,
      [](char* line, size_t n, void* context) {
        auto* m = static_cast<memory*>(context);
        if (std::strncmp(line, "%*Font:", 7) == 0) {
          readfigurefont(line + 7);
        } else if (std::strncmp(line, "%%VMusage", 9) == 0) {
          m->sum = wrapadd(m->sum, readvmusage(line + (n < 10 ? n : 10)));
          m->usage = true;
        }
      },
      &vm);
  if (!found) return;
  if (vm.usage) pg.pagevm = vm.sum;
}

void convertfigure(const char* converter, const char* name) {
  if (!documentfile(name)) return;
  FILE* f = search(paths.pictpath, name, "r");
  if (!f) {
    std::fprintf(drv.err, " couldn't open %s\n", name);
    return;
  }
  std::fclose(f);
  std::string full = paths.foundname;
  if (!drv.silent) {
    std::fprintf(drv.err, " [%s", full.c_str());
    std::fflush(drv.err);
  }
  const char* output = drv.outputname;
  if (output && *output && *output != '-') {
    // The command would append its PostScript to the output file, so the
    // file is closed around it.
    outchar('\n');
    FILE* stream = drv.outfile;
    bool ok = outclose();
    // A document that goes to a temporary file is reopened there.
    bool temporary = hostreopen(stream);
    if (!temporary && stream && stream != stdout) std::fclose(stream);
    nocommand((std::string(converter) + " -f " + full + " " + output).c_str());
    FILE* again = temporary ? stream : tracedopen(output, "a");
    if (!again) message("! couldn't reopen PostScript file");
    outopen(again);
    if (!ok) out.writefailed = true;
    out.outcolumn = 0;
  } else {
    nocommand((std::string(converter) + " -f " + full).c_str());
  }
  if (!drv.silent) std::fputs("]", drv.err);
}

void emitfigurefonts() {
  for (int i = 0; i < fig.nfamilies; ++i) {
    fontrec* first = fig.families[i];
    while (first && first->usemark != figureoutput) first = first->famnext;
    if (!first) continue;
    emitfontname(first->area, first->name);
    int32_t pairs = 0;
    for (fontrec* f = first; f; f = f->famnext) {
      if (f->usemark != figureoutput) continue;
      emittoken(f->figname);
      char id[4] = {'/'};
      fontlabel(f->psnum, id + 1);
      emittoken(id);
      ++pairs;
    }
    emitinteger(pairs);
    emittoken("fstore");
  }
}
