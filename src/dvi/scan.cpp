// Page scanning: which fonts and characters a page uses, and what they and
// the page cost in printer memory.
#include <cstdint>
#include <cstdio>

#include "driver/arith.h"
#include "driver/driver.h"
#include "driver/residentfonts.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "specials/specials.h"

namespace {

int fittest() {
  if (drv.fontmem > dvi.pagevm) return 1;
  return dvi.secpages == 0 ? 1 : 0;
}

// Memory arithmetic wraps like the printer's 32-bit accounts instead of
// overflowing.
void charge(int64_t cost) {
  if (cost > INT32_MAX) cost = INT32_MAX;
  drv.fontmem = wrapsub(drv.fontmem, static_cast<int32_t>(cost));
}

// The raster bytes a glyph will occupy when downloaded.
int64_t rasterbytes(const charrec* ch) {
  glyphheader g;
  if (!readglyphheader(ch, &g)) message("! Bad glyph packet: header cut short");
  if (drv.compressfonts) {
    if (ch->packetlen < g.rasterat + 4) message("! Bad glyph packet: no compressed length");
    return static_cast<int32_t>(bigendian(ch->packet + g.rasterat, 4));
  }
  // The long form's fields are signed; a negative size holds no raster.
  if (g.w < 0 || g.h < 0) return 0;
  return int64_t{g.h} * ((int64_t{g.w} + 7) / 8);
}

void loadfont(fontrec* f) {
  if (bindresident(f) != 0) return;
  if (readvffont(f) != 0) return;
  // Falls back to the TFM widths alone when no bitmap is found.
  readpkfont(f);
}

// Back to the page itself after a stop inside virtual characters.
void leavepackets() {
  if (dvi.vfdepth == 0) return;
  restorelevel(dvi.vfstack[0]);
  dvi.vfdepth = 0;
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
  if (f->loadstate == fontunloaded || f->loadstate == fontmarked) loadfont(f);
  if (f->psnum != 0) return 1;
  if (f->loadstate == fontloaded) {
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
  if ((ch->flags & chonpage) && dvi.curfont) dvi.curfont->charsonpage = true;
  charge(cost);
  return fittest();
}

namespace {

// A character of the current font; 0 when the scan must stop.
int scanchar(int code) {
  fontrec* f = dvi.curfont;
  if (!f) message("! Bad DVI file: no font selected");
  charrec* ch = &f->chars[code & 255];
  if (f->loadstate == fontvirtual) {
    if (dvi.vfdepth + 1 >= vfstackdepth) message("! virtual recursion stack overflow");
    dvi.vfstack[dvi.vfdepth++] = enterpacket(f, ch);
    return dvi.curfont ? fontcost(dvi.curfont) : 1;
  }
  dvi.pagevm = wrapadd(dvi.pagevm, 1);
  // Charged already in this section or on this page: nothing to charge.
  if (ch->flags & (chneeded | chonpage)) return 1;
  return charcost(ch);
}

}  // namespace

int measurepage() {
  if (dvi.firstpagepos < 0) dvi.firstpagepos = dvitell();
  dvi.pagevm = 0;
  if (drv.debugmask & 8) std::fprintf(drv.err, "Scanning page %ld\n", static_cast<long>(dvi.count0));
  dvi.curfont = nullptr;
  dvi.in = &dvi.file;
  dvi.curfontlist = dvi.fontrefs;
  dvi.curvf = nullptr;
  dvi.vfdepth = 0;
  startpagespecials(0);

  for (;;) {
    int op = static_cast<int>(dviu1());
    int ok = 1;
    if (op < dviset1) {
      // set_char_0 to set_char_127, most of any page, and most of them
      // characters already charged.
      fontrec* f = dvi.curfont;
      if (f && f->loadstate != fontvirtual && (f->chars[op].flags & (chneeded | chonpage))) {
        // The whole run of such characters at hand, counted in one go.
        bytesource& s = *dvi.in;
        const uint8_t* p = s.next;
        const uint8_t* end = s.end;
        const charrec* chars = f->chars;
        while (p < end && *p < dviset1 && (chars[*p].flags & (chneeded | chonpage))) ++p;
        dvi.pagevm = wrapadd(dvi.pagevm, static_cast<int32_t>(p - s.next) + 1);
        s.next = p;
        continue;
      }
      ok = scanchar(op);
    } else {
      // Moves, most of the rest of a page, cost nothing.
      if (skipoperands(op)) continue;
      checkpagecommand(op);
      const dviopinfo& info = dviops[op];
      if (info.kind == opfntdef) {
        definefont(info.len);
        continue;
      }
      dvicommand c = readcommand(op);
      switch (c.kind) {
        case opsetchar:
        case opputchar:
          ok = scanchar(c.a);
          break;
        case opfnt: {
          bool top = dvi.vfdepth == 0;
          fontrec* f = findfontnum(c.a, top, top ? dvi.fontrefs : dvi.curfontlist);
          if (!f) message("! no font selected");
          ok = fontcost(f);
          break;
        }
        case opxxx:
          predospecial(c.a, 1);
          break;
        case opeop:
          if (dvi.vfdepth > 0) {
            restorelevel(dvi.vfstack[--dvi.vfdepth]);
            break;
          }
          if (drv.fontmem > dvi.pagevm) return 1;
          if (dvi.secpages > 0) return 0;
          std::fprintf(drv.err, "Page %ld may be too complex to print\n",
                       static_cast<long>(dvi.count0));
          return 2;
        default:
          // Rules, moves, nop, push, pop: nothing beyond their operands.
          break;
      }
    }
    if (!ok) {
      leavepackets();
      return 0;
    }
  }
}
