// Font libraries: many PK fonts in one ".fli" file with a directory at its
// start.  Directories are held in memory; up to four library files stay open.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/base.h"
#include "base/paths.h"
#include "fonts/fonts.h"

namespace {

constexpr int maxlibname = maxpathname;   // a library name with its extension

// The directory's reads fail as the PK readers' do: a library that ends
// early is "! Bad PK file %s: unexpected eof".
uint32_t libread1() { return srcu1(fonts.libdirectory); }
uint32_t libread2() { return srcu2(fonts.libdirectory); }
int32_t libread4() { return srcs4(fonts.libdirectory); }

const char* plural(long n) { return n == 1 ? "" : "s"; }

// Whole dots per inch, halves rounded up.
int roundeddpi(int32_t resolution) {
  return static_cast<int>((static_cast<int64_t>(resolution) + 32768) >> 16);
}

void readdirectory(FILE* file, const char* name) {
  // The source holds the file while the directory is read, so that a
  // damaged library's file is closed with the fonts' state; the file
  // itself is the caller's again afterwards.
  bytesource& s = fonts.libdirectory;
  srcopenfile(s, file, name, pkeof);

  char magic[4];
  srcblock(s, magic, 4);
  uint32_t v1 = libread1();
  uint32_t v2 = libread1();
  if (std::memcmp(magic, "FLIB", 4) != 0 || v1 != 2 || v2 != 0)
    pkfail("incorrect font library format");
  libread2();
  int32_t nsizes = static_cast<int32_t>(libread2());
  int32_t nfonts = static_cast<int32_t>(libread2());
  srcskip(s, libread2());
  if (drv.debugmask & 4)
    std::fprintf(drv.err, "Font library %s has %d font size%s, %d font%s\n", name, nsizes,
                 plural(nsizes), nfonts, plural(nfonts));

  fontlibrary* lib = static_cast<fontlibrary*>(getmemas(10, sizeof(fontlibrary)));
  lib->name = poolstring(name);
  lib->nsizes = static_cast<int16_t>(nsizes);
  lib->sizes = static_cast<librarysize*>(
      getmemas(nsizes * 10, static_cast<size_t>(nsizes) * sizeof(librarysize)));
  libraryfont* fontrecs = static_cast<libraryfont*>(
      getmemas(nfonts * 8, static_cast<size_t>(nfonts) * sizeof(libraryfont)));
  fontlibrary** tail = &fonts.libraries;
  while (*tail) tail = &(*tail)->next;
  *tail = lib;

  int32_t used = 0;
  for (int32_t i = 0; i < nsizes; i++) {
    librarysize& size = lib->sizes[i];
    libread2();
    int32_t n = static_cast<int32_t>(libread2());
    size.resolution = libread4();
    if (drv.debugmask & 4)
      std::fprintf(drv.err, "Font library %s size %.5gdpi has %d font%s\n", name,
                   size.resolution / 65536.0, n, plural(n));
    // The sizes' counts must fit the font records the header announced.
    if (n > nfonts - used) pkfail("font library directory lists more fonts than its header");
    size.count = static_cast<int16_t>(n);
    size.fonts = fontrecs + used;
    for (int32_t j = 0; j < n; j++) {
      libraryfont& font = fontrecs[used++];
      libread4();
      font.offset = libread4();
      char fontname[256];
      uint32_t len = libread1();
      srcblock(s, fontname, static_cast<int32_t>(len));
      fontname[len] = 0;
      font.name = poolstring(fontname);
    }
  }
  s.ownsfile = false;
  srcclose(s);
}

FILE* openlibrary(const char* name) { return search(paths.flipath, name, "rb"); }

}  // namespace

const char* splitlibraries(const char* list, char* names) {
  size_t len = std::strlen(list);
  char* dirs = static_cast<char*>(getmem(static_cast<int32_t>(len + 2)));
  char* d = dirs;
  char* nm = names;
  const char* p = list;
  while (*p) {
    size_t n = static_cast<size_t>(pathelementend(p) - p);
    if (n == 0 || p[n - 1] == '\\' || p[n - 1] == '/') {
      // A directory (its trailing slash or backslash dropped) or an empty
      // entry.
      size_t k = n ? n - 1 : 0;
      std::memcpy(d, p, k);
      d += k;
      *d++ = ';';
    } else {
      std::memcpy(nm, p, n);
      nm += n;
      *nm++ = ';';
    }
    p += n;
    if (*p) p++;
  }
  if (d > dirs) d--;
  *d = 0;
  if (nm > names) nm--;
  *nm = 0;
  return dirs;
}

void readlibraries() {
  const char* p = paths.flinames;
  if (!p) return;
  int opened = 0;
  while (*p) {
    const char* end = pathelementend(p);
    size_t n = static_cast<size_t>(end - p);
    const char* next = *end ? end + 1 : end;
    if (n == 0) {
      p = next;
      continue;
    }
    char name[maxlibname];
    bool dotted = std::memchr(p, '.', n) != nullptr;
    if (n + (dotted ? 0 : 4) >= sizeof name) {
      // No such file can be named; like a missing library it is skipped.
      p = next;
      continue;
    }
    std::memcpy(name, p, n);
    name[n] = 0;
    if (!dotted) std::strcat(name, ".fli");
    p = next;

    FILE* file = openlibrary(name);
    if (!file) continue;
    readdirectory(file, name);
    if (opened < libcacheslots) {
      fontlibrary* lib = fonts.libraries;
      while (lib->next) lib = lib->next;
      fonts.libslot[opened] = lib;
      fonts.libfile[opened] = file;
      opened++;
    } else {
      std::fclose(file);
    }
  }
}

bool librarylookup(const char* fontname, int resolution) {
  if (!fonts.libraries) return false;
  bool trace = (drv.debugmask & 4) != 0;
  if (trace) {
    std::fprintf(drv.err, "Trying %s at %ddpi\nfli open:", fontname, resolution);
    for (fontlibrary* lib : fonts.libslot)
      if (lib) std::fprintf(drv.err, "   %s", lib->name);
    std::fputc('\n', drv.err);
  }
  for (fontlibrary* lib = fonts.libraries; lib; lib = lib->next) {
    if (trace) std::fprintf(drv.err, "  Searching %s\n", lib->name);
    for (int i = 0; i < lib->nsizes; i++) {
      librarysize& size = lib->sizes[i];
      int dpi = roundeddpi(size.resolution);
      if (dpi != resolution) {
        if (trace) std::fprintf(drv.err, "    Skipping size %ddpi\n", dpi);
        continue;
      }
      if (trace) std::fprintf(drv.err, "    Checking size %ddpi\n", dpi);
      for (int j = 0; j < size.count; j++) {
        libraryfont& font = size.fonts[j];
        if (std::strcmp(font.name, fontname) != 0) continue;

        int slot = 0;
        while (slot < libcacheslots && fonts.libslot[slot] != lib) slot++;
        FILE* file;
        if (slot < libcacheslots && fonts.libfile[slot]) {
          file = fonts.libfile[slot];
          for (int s = slot; s > 0; s--) {
            fonts.libslot[s] = fonts.libslot[s - 1];
            fonts.libfile[s] = fonts.libfile[s - 1];
          }
        } else {
          // Not open: the least recently used file makes room.
          int last = slot < libcacheslots ? slot : libcacheslots - 1;
          if (fonts.libfile[last]) std::fclose(fonts.libfile[last]);
          for (int s = last; s > 0; s--) {
            fonts.libslot[s] = fonts.libslot[s - 1];
            fonts.libfile[s] = fonts.libfile[s - 1];
          }
          fonts.libslot[0] = nullptr;
          fonts.libfile[0] = nullptr;
          file = openlibrary(lib->name);
          if (!file) {
            messagef("Can't reopen font library %s", lib->name);
            return false;
          }
        }
        fonts.libslot[0] = lib;
        fonts.libfile[0] = file;

        std::snprintf(fonts.pkfilename, sizeof fonts.pkfilename, "%s %s %ddpi", lib->name,
                      fontname, dpi);
        if (std::fseek(file, font.offset, SEEK_SET) != 0) pkfail("couldn't seek font");
        // The PK source reads the library's file from the font's data on,
        // and leaves the file open.  An entry pointing at the end of the
        // file is merely not PK data, so the first two bytes are read
        // without failing.
        bytesource& pk = fonts.pk;
        srcopenfile(pk, file, fonts.pkfilename, srccontinue, false);
        uint32_t c1 = srcu1(pk);
        uint32_t c2 = c1 == pkpre && !pk.ranout ? srcu1(pk) : 0;
        if (!pk.ranout && c1 == pkpre && c2 == pkid) {
          if (!srcseek(pk, font.offset)) pkfail("couldn't seek font");
          pk.fail = pkeof;
          fonts.fromlibrary = true;
          return true;
        }
        srcclose(pk);
        messagef("%s %s %ddpi isn't PK format, ignoring", lib->name, fontname, dpi);
      }
    }
  }
  return false;
}
