// Printer-resident fonts: the font map read into a hash table, and the
// binding of a TeX font to its map entry on first use.
#include "fonts/fontmap.h"

#include <cstdio>
#include <cstring>

#include "base/base.h"
#include "base/paths.h"
#include "fonts/fontrec.h"
#include "fonts/fonts.h"
#include "fonts/type1.h"
#include "output/output.h"
#include "output/page.h"

residentstate res;

void resetresident() {
  srcfree(res.mapfile);
  res = residentstate{};
}

int fonthash(const char* name) {
  int h = 12;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    h = (2 * h + *p) % residentbuckets;
  return h;
}

void addresident(const char* mapname, const char* postscriptname, const char* setupcode,
                 const char* downloadfiles) {
  auto* e = static_cast<psfontrec*>(getmemas(20, sizeof(psfontrec)));
  e->mapname = mapname;
  e->postscriptname = postscriptname ? postscriptname : mapname;
  e->setupcode = setupcode;
  e->downloadfiles = downloadfiles && *downloadfiles ? downloadfiles : nullptr;
  int h = fonthash(mapname);
  e->next = res.residentfonts[h];
  res.residentfonts[h] = e;
}

psfontrec* findresident(const char* name) {
  for (psfontrec* e = res.residentfonts[fonthash(name)]; e; e = e->next)
    if (std::strcmp(e->mapname, name) == 0) return e;
  return nullptr;
}

namespace {

bool blank(char c) { return static_cast<unsigned char>(c) <= 32; }

// One line of the map into line (maxmapline characters and a terminator),
// without its line end.  A longer line keeps its first maxmapline
// characters: the rest is dropped rather than read as a line of its own,
// which would make a map entry out of the tail of a file list.  Returns
// false at the end of the file.
bool readmapline(bytesource& s, char* line, bool* cut) {
  // Room for the longest line and its line end, so that a line of exactly
  // maxmapline characters is not taken for a longer one.
  char buf[maxmapline + 2];
  int32_t n = srcline(s, buf, sizeof buf);
  if (n == 0) return false;
  *cut = false;
  if (buf[n - 1] == '\n') {
    --n;
  } else if (!srceof(s)) {
    // The line goes on past what fits: drop the rest up to its end.
    char rest[128];
    int32_t k;
    while ((k = srcline(s, rest, sizeof rest)) > 0)
      if (rest[k - 1] == '\n') break;
  }
  if (n > maxmapline) {
    n = maxmapline;
    *cut = true;
  }
  if (n > 0 && buf[n - 1] == '\r') --n;
  std::memcpy(line, buf, static_cast<size_t>(n));
  line[n] = 0;
  return true;
}

// Adds one download file to the joined list, when it fits.
void adddownload(char* list, const char* name, const char* mapfile, long lineno) {
  if (!*name) return;
  size_t have = std::strlen(list);
  size_t need = (have ? have + 1 : 0) + std::strlen(name);
  if (need > static_cast<size_t>(maxdownloadlist)) {
    messagef("Font map %s, line %ld: download files longer than %d characters; "
             "the font is used without %s",
             mapfile, lineno, maxdownloadlist, name);
    return;
  }
  if (have) list[have++] = ' ';
  std::strcpy(list + have, name);
}

// Splits a map line into its fields and enters it in the table.
void mapline(char* line, const char* mapfile, long lineno) {
  const char* mapname = nullptr;
  const char* psname = nullptr;
  const char* setup = nullptr;
  char downloads[maxdownloadlist + 1] = {};
  char* p = line;
  for (;;) {
    while (*p && blank(*p)) ++p;
    if (!*p) break;
    if (*p == '"') {
      setup = ++p;
      while (*p && *p != '"') ++p;
    } else if (*p == '<') {
      // Map files of current distributions also write "<<file" (the whole
      // font) and "<[file" (an encoding); both are sent like "<file".
      ++p;
      if (*p == '<' || *p == '[') ++p;
      char* name = p;
      while (*p && !blank(*p)) ++p;
      char end = *p;
      *p = 0;
      adddownload(downloads, name, mapfile, lineno);
      *p = end;
    } else {
      const char* word = p;
      while (*p && !blank(*p)) ++p;
      if (!mapname)
        mapname = word;
      else
        psname = word;
    }
    if (*p) *p++ = 0;
  }
  if (!mapname) return;
  addresident(poolstring(mapname), poolstring(psname), poolstring(setup),
              *downloads ? poolstring(downloads) : nullptr);
}

}  // namespace

void readfontmap(const char* file) {
  const char* name = file ? file : drv.fontmapname;
  FILE* f = search(paths.configpath, name, "r");
  if (!f) return;
  // A map of its own source: "p +file" reads one while a configuration file
  // is being read.
  bytesource& s = res.mapfile;
  srcopenfile(s, f, name, srccontinue);
  char line[maxmapline + 1];
  long lineno = 0;
  bool cut;
  while (readmapline(s, line, &cut)) {
    lineno++;
    if (cut)
      messagef("Font map %s, line %ld: longer than %d characters; the rest is ignored", name,
               lineno, maxmapline);
    char c = line[0];
    if (blank(c) || c == '*' || c == '#' || c == ';') continue;
    mapline(line, name, lineno);
  }
  srcclose(s);
}

void reversebuckets() {
  for (auto& b : res.residentfonts) b = static_cast<psfontrec*>(reverselist(b));
}

int16_t bindresident(fontrec* font) {
  if (font->area && *font->area) return 0;
  psfontrec* e = findresident(font->name);
  if (!e) return 0;
  if (drv.debugmask & 4)
    std::fprintf(drv.err, "Font %s <%s> is resident.\n", font->name, e->postscriptname);
  font->resident = e;
  font->name = e->mapname;
  std::memset(font->chars, 0, sizeof font->chars);
  addname(e->postscriptname, &out.documentfonts);
  t1bindfont(e);
  if (e->downloadfiles) {
    char names[maxdownloadlist + 1];
    std::snprintf(names, sizeof names, "%s", e->downloadfiles);
    for (char* p = names; *p;) {
      char* q = p;
      while (*q && *q != ' ') ++q;
      bool last = !*q;
      *q = 0;
      if (*p) queuedownload(p);
      if (last) break;
      p = q + 1;
    }
  }
  int16_t count = readtfmwidths(font);
  res.needtexps = true;
  // A font bound to its map entry is resident and loaded whatever its
  // metric file holds; a count of 0 must not send it on to the other
  // loaders with its entry still set.
  return count > 0 ? count : 1;
}
