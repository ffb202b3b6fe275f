// Page scanning: which fonts and characters a page uses, and what they and
// the page cost in printer memory.
#include <cstdint>
#include <cstdio>

#include "driver/driver.h"
#include "driver/residentfonts.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "specials/specials.h"

namespace {

// The virtual-character levels entered while a page is scanned.
vflevel scanstack[vfstackdepth];
int scandepth = 0;

int fittest() {
  if (drv.fontmem > dvi.pagevm) return 1;
  return dvi.secpages == 0 ? 1 : 0;
}

// Memory arithmetic wraps like the printer's 32-bit accounts instead of
// overflowing.
void charge(int64_t cost) {
  if (cost > INT32_MAX) cost = INT32_MAX;
  drv.fontmem = static_cast<int32_t>(static_cast<uint32_t>(drv.fontmem) -
                                     static_cast<uint32_t>(static_cast<int32_t>(cost)));
}

uint32_t bigendian(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// Bytes of one dimension field of the stored glyph header, by PK form.
int fieldsize(uint8_t flag) {
  int form = flag & 7;
  if (form < 4) return 1;
  if (form < 7) return 2;
  return 4;
}

// The raster bytes a glyph will occupy when downloaded.
int64_t rasterbytes(const charrec* ch) {
  int size = fieldsize(ch->packet[0]);
  if (drv.compressfonts) {
    int at = 1 + 4 * size;
    if (ch->packetlen < at + 4) message("! Bad glyph packet: no compressed length");
    return static_cast<int32_t>(bigendian(ch->packet + at, 4));
  }
  if (ch->packetlen < 1 + 2 * size) message("! Bad glyph packet: header cut short");
  int64_t w = bigendian(ch->packet + 1, size);
  int64_t h = bigendian(ch->packet + 1 + size, size);
  if (size == 4) {
    // The long form's fields are signed; a negative size holds no raster.
    w = static_cast<int32_t>(w);
    h = static_cast<int32_t>(h);
    if (w < 0 || h < 0) return 0;
  }
  return h * ((w + 7) / 8);
}

void loadfont(fontrec* f) {
  if (bindresident(f) != 0) return;
  if (readvffont(f) != 0) return;
  // Falls back to the TFM widths alone when no bitmap is found.
  readpkfont(f);
}

// Back to the page itself after a stop inside virtual characters.
void leavepackets() {
  if (scandepth == 0) return;
  restorelevel(scanstack[0]);
  scandepth = 0;
}

}  // namespace

fontrec* findfontnum(int32_t n, bool toplevel, fontref* list) {
  if (toplevel && n >= 0 && n <= 255) return dvi.fontbynum[n];
  for (fontref* r = list; r; r = r->next)
    if (r->number == n) return r->font;
  return nullptr;
}

int fontcost(fontrec* f) {
  dvi.curfont = f;
  if (f->loadstate == 0 || f->loadstate == 3) loadfont(f);
  if (f->psnum != 0) return 1;
  if (f->loadstate < 2) {
    if (f->resident) {
      charge(1100);
    } else {
      charge(int64_t{f->charslots} + 298 + (f->gotdpi != f->wantdpi ? 48 : 0));
    }
  }
  f->psnum = 1;
  return fittest();
}

int charcost(charrec* ch) {
  if (ch->flags & (chneeded | chonpage)) return 1;
  int64_t cost;
  if (dvi.curfont && dvi.curfont->resident) {
    cost = 20;
    ch->flags |= chonpage;
  } else if (!ch->packet) {
    cost = 0;
  } else {
    cost = (ch->flags & chlongform) ? 58 : 15;
    if (drv.compressfonts && !(ch->flags & chcompressed)) compressglyph(ch);
    cost += rasterbytes(ch);
    ch->flags |= chonpage;
  }
  charge(cost);
  return fittest();
}

int measurepage() {
  if (dvi.firstpagepos < 0) dvi.firstpagepos = dvitell();
  dvi.pagevm = 0;
  if (drv.debugmask & 8) std::fprintf(drv.err, "Scanning page %ld\n", static_cast<long>(dvi.count0));
  dvi.curfont = nullptr;
  dvi.vfpacket = nullptr;
  dvi.vfpacketend = nullptr;
  dvi.curfontlist = dvi.fontrefs;
  dvi.curvf = nullptr;
  scandepth = 0;
  startpagecolor(0);

  for (;;) {
    int op = static_cast<int>(dviu1());
    checkpagecommand(op);
    const dviopinfo& info = dviops[op];
    if (info.kind == opfntdef) {
      definefont(info.len);
      continue;
    }
    dvicommand c = readcommand(op);
    int ok = 1;
    switch (c.kind) {
      case opsetchar:
      case opputchar: {
        fontrec* f = dvi.curfont;
        if (!f) message("! Bad DVI file: no font selected");
        charrec* ch = &f->chars[c.a & 255];
        if (f->loadstate == 2) {
          if (scandepth + 1 >= vfstackdepth) message("! virtual recursion stack overflow");
          scanstack[scandepth++] = enterpacket(f, ch);
          if (dvi.curfont) ok = fontcost(dvi.curfont);
        } else {
          dvi.pagevm = static_cast<int32_t>(static_cast<uint32_t>(dvi.pagevm) + 1);
          ok = charcost(ch);
        }
        break;
      }
      case opfnt: {
        bool top = scandepth == 0;
        fontrec* f = findfontnum(c.a, top, top ? dvi.fontrefs : dvi.curfontlist);
        if (!f) message("! no font selected");
        ok = fontcost(f);
        break;
      }
      case opxxx:
        predospecial(c.a, 1);
        break;
      case opeop:
        if (scandepth > 0) {
          restorelevel(scanstack[--scandepth]);
          break;
        }
        if (drv.fontmem > dvi.pagevm) return 1;
        if (dvi.secpages > 0) return 0;
        std::fprintf(drv.err, "Page %ld may be too complex to print\n", static_cast<long>(dvi.count0));
        return 2;
      default:
        // Rules, moves, nop, push, pop: nothing beyond their operands.
        break;
    }
    if (!ok) {
      leavepackets();
      return 0;
    }
  }
}
