// Where a font comes from.  The order, decided here and nowhere else:
//   1. the font map: a printer-resident font, bound to its map entry, of
//      which only the TFM widths are read (fontmap.cpp);
//   2. a virtual font of the name (vfont.cpp);
//   3. a bitmap font: a PK file at the size or a size near it, or the font
//      in a font library (pk.cpp, fontlib.cpp);
//   4. the TFM widths alone, when no bitmap is found: a missing font.
// The memory-conserving prescan takes steps 1 and 2 only and leaves a
// bitmap font marked, to load it when the section that needs it is planned.
// The font records themselves are made here too, for DVI and virtual font
// definitions and for the fonts included figures name.
#include <cmath>
#include <cstring>

#include "base/base.h"
#include "fonts/fontmap.h"
#include "fonts/fontrec.h"
#include "fonts/fonts.h"
#include "output/page.h"

namespace {
// Bytes of a fontrec as the memory accounting counts it.
constexpr int32_t fontrechead = 57;
constexpr int32_t charrecsize = 12;
}  // namespace

bool locatebeforebitmaps(fontrec* f) {
  if (bindresident(f) != 0) return true;
  return readvffont(f) != 0;
}

void loadfont(fontrec* f) {
  // Loading sets the characters' flags afresh.
  std::memset(f->charged, 0, sizeof f->charged);
  if (locatebeforebitmaps(f)) return;
  // Falls back to the TFM widths alone when no bitmap is found.
  readpkfont(f);
}

fontrec* bindfontname(uint32_t (*readbyte)(), uint32_t checksum, int32_t size, int32_t dsize) {
  int32_t a = static_cast<int32_t>(readbyte());
  int32_t l = static_cast<int32_t>(readbyte());
  poolcheck(a + l + 2);
  char* area = drv.poolnext;
  for (int32_t i = 0; i < a; ++i) *drv.poolnext++ = static_cast<char>(readbyte());
  *drv.poolnext++ = 0;
  char* name = drv.poolnext;
  for (int32_t i = 0; i < l; ++i) *drv.poolnext++ = static_cast<char>(readbyte());
  *drv.poolnext++ = 0;

  fontrec* f = lookupfont(name, area, size, nullptr);
  if (f) {
    // Known already: the name is given back, the area copy stays.
    poolgiveback(name);
    f->checksum = checksum;
  } else {
    f = newfontrec(checksum, size, dsize, name, area);
    f->next = fonts.fontlist;
    fonts.fontlist = f;
  }
  return f;
}

fontrec* lookupfont(const char* name, const char* area, int32_t size, const char* figname) {
  int64_t s = size, tol = pg.sizetolerance;
  for (fontrec* f = fonts.fontlist; f; f = f->next) {
    if (!(s - tol < f->atsize && f->atsize < s + tol)) continue;
    if (std::strcmp(f->name, name) != 0 || std::strcmp(f->area, area) != 0) continue;
    if (figname == nullptr) {
      // A DVI font shares only an exact size, unless the known one came from
      // a figure, whose sizes are only approximate.
      if (f->figname == nullptr && f->atsize != size) continue;
    } else {
      if (f->figname != nullptr && std::strcmp(f->figname, figname) != 0) continue;
    }
    if (drv.debugmask & 4) std::fprintf(drv.err, "(Already known.)\n");
    return f;
  }
  return nullptr;
}

fontrec* newfontrec(uint32_t checksum, int32_t size, int32_t dsize, const char* name,
                    const char* area) {
  fontrec* f = static_cast<fontrec*>(
      getmemas(fontrechead + 256 * charrecsize, sizeof(fontrec)));
  f->checksum = checksum;
  f->atsize = size;
  f->dsize = dsize;
  f->name = name;
  f->area = area;
  f->smallspace = size / 6;
  f->charslots = 256;   // until a PK load knows the highest code
  double n = static_cast<double>(drv.mag) * size * drv.hres / (dsize * 1000.0) + 0.5;
  // A zero design size or an absurd magnification must not reach the
  // conversion: out of range it has no defined result.
  int64_t whole = std::isfinite(n) && std::fabs(n) < 9e18 ? static_cast<int64_t>(n) : 0;
  uint16_t dpi = sizefit(static_cast<uint16_t>(static_cast<uint64_t>(whole)));
  f->wantdpi = dpi;
  f->gotdpi = dpi;
  if (drv.debugmask & 4)
    std::fprintf(drv.err, "Defining font (%s) %s at %.1fpt\n", area, name,
                 size / (pg.tfmconv * 1048576));
  return f;
}

fontrec* figurefont(const char* name, const char* area, int32_t size, int32_t dsize,
                    const char* figname) {
  fontrec* f = newfontrec(0, size, dsize, name, area);
  f->figname = poolstring(figname);
  f->next = fonts.fontlist;
  fonts.fontlist = f;
  return f;
}
