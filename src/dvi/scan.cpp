// Page scanning: which fonts and characters a page uses, and what they and
// the page cost in printer memory.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstring>

#include "base/arith.h"
#include "base/base.h"
#include "dvi/dvi.h"
#include "fonts/fontmap.h"
#include "fonts/fonts.h"
#include "fonts/type1.h"
#include "specials/specials.h"

namespace {

int fittest() {
  if (drv.fontmem > pg.pagevm) return 1;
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
  int32_t program = 0;
  if (dvi.curfont && dvi.curfont->resident) {
    // The first use in the document of a character of a font program sent
    // as a subset adds its charstrings to the program's memory.
    if (ch >= dvi.curfont->chars && ch < dvi.curfont->chars + 256)
      program = t1usechar(dvi.curfont->resident, static_cast<int>(ch - dvi.curfont->chars));
    cost = 20 + int64_t{program};
    ch->flags |= chonpage;
  } else if (!ch->packet) {
    cost = 0;
  } else {
    cost = (ch->flags & chlongform) ? 58 : 15;
    if (drv.compressfonts && !(ch->flags & chcompressed)) compressglyph(ch, dvi.curfont);
    cost += rasterbytes(ch);
    ch->flags |= chonpage;
  }
  if ((ch->flags & chonpage) && dvi.curfont) {
    fontrec* f = dvi.curfont;
    f->charsonpage = true;
    // ch is a character of the current font.
    if (ch >= f->chars && ch < f->chars + 256) f->charged[ch - f->chars] = 1;
  }
  charge(cost);
  // Like a header, a font program stays for the rest of the document.
  if (program != 0 && drv.fontmem > 0) drv.swmem = wrapsub(drv.swmem, program);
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
  pg.pagevm = wrapadd(pg.pagevm, 1);
  // Charged already in this section or on this page: nothing to charge.
  if (ch->flags & (chneeded | chonpage)) return 1;
  return charcost(ch);
}

// The bytes each command takes in the bulk loop below: 1 for set_char_0 to
// set_char_127, the opcode and the operands for the commands that hold
// nothing but operands, 0 (the loop stops) for the others.
struct bulksteps {
  uint8_t step[256];
  bulksteps() : step{} {
    for (int c = 0; c < 256; ++c) {
      const dviopinfo& info = dviops[c];
      if (c < dviset1) step[c] = 1;
      else if ((opoperandsonly >> info.kind) & 1) step[c] = static_cast<uint8_t>(1 + info.len);
    }
  }
};
// Made from the opcode table, which is constant-initialized before it.
const bulksteps bulk;

// Eight bytes, the first in the low bits.
inline uint64_t eightbytes(const uint8_t* p) {
  uint64_t x;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&x, p, sizeof x);
  } else {
    x = 0;
    for (int i = 7; i >= 0; --i) x = x << 8 | p[i];
  }
  return x;
}

// The bulk of a page, gone through in one loop over the bytes at hand:
// characters of a font that is not virtual and that are charged already
// (each counts 1 in pagevm), rules, moves, push, pop and nop (nothing but
// their operands), and at the top level the selection of a font charged
// already (which only becomes the current font).  It stops before anything
// else, which the command loop takes.  Characters and moves alternate with
// every word: the loop decides between them without a branch.
void scanbulk() {
  fontrec* f = dvi.curfont;
  if (!f || f->loadstate != fontloaded) return;
  bytesource& s = *dvi.in;
  const uint8_t* p = s.next;
  const uint8_t* end = s.end;
  const bool toplevel = dvi.vfdepth == 0;
  int32_t chars = 0;
  const uint8_t* marked = f->charged;
  // The font command c selects when it is a font selection this loop takes:
  // at the top level, of a font loaded and charged already.
  auto selected = [&](unsigned c) -> fontrec* {
    const dviopinfo& info = dviops[c];
    if (!toplevel || info.kind != opfnt || !info.implied) return nullptr;
    fontrec* g = dvi.fontbynum[c - info.base];
    return g && g->loadstate == fontloaded && g->psnum != 0 ? g : nullptr;
  };
  while (p < end) {
    if (end - p >= 8) {
      // Eight bytes at a time: the bytes before the first with its high
      // bit set are a run of set_char (a word), and that byte is the
      // command after it.  The dependence of one step on the last is then
      // one load per word, not per command.
      uint64_t x = eightbytes(p);
      uint64_t high = x & 0x8080808080808080u;
      int k = high ? std::countr_zero(high) >> 3 : 8;
      // The characters' marks, four at a time looked up without a branch
      // (the bytes after the run index the table harmlessly).
      auto mark = [&](int i) { return static_cast<unsigned>(marked[p[i]]) << i; };
      unsigned marks = mark(0) | mark(1) | mark(2) | mark(3);
      if (k > 4) marks |= mark(4) | mark(5) | mark(6) | mark(7);
      unsigned run = (1u << k) - 1;
      if ((marks & run) == run) {
        p += k;
        chars += k;
        if (k == 8) continue;
        unsigned c = (x >> (8 * k)) & 255;
        int step = bulk.step[c];
        if (step != 0 && end - p >= step) {
          p += step;
          continue;
        }
        if (fontrec* g = selected(c)) {
          f = g;
          marked = f->charged;
          ++p;
          continue;
        }
        break;
      }
    }
    // One command at a time, near the end of the bytes at hand and where
    // the block met a character not charged yet.
    unsigned c = *p;
    int step = bulk.step[c];
    // A character must be charged already (a command counts as charged
    // here), and anything must be wholly at hand.
    unsigned command = c >> 7;
    unsigned mark = marked[c] | command;
    if ((mark == 0) | (step == 0) | (end - p < step)) {
      fontrec* g = command ? selected(c) : nullptr;
      if (!g) break;
      f = g;
      marked = f->charged;
      ++p;
      continue;
    }
    p += step;
    chars += static_cast<int32_t>(1 - command);
  }
  s.next = p;
  dvi.curfont = f;
  pg.pagevm = wrapadd(pg.pagevm, chars);
}

}  // namespace

int measurepage() {
  if (dvi.firstpagepos < 0) dvi.firstpagepos = dvitell();
  pg.pagevm = 0;
  if (drv.debugmask & 8) std::fprintf(drv.err, "Scanning page %ld\n", static_cast<long>(pg.count0));
  dvi.curfont = nullptr;
  dvi.in = &dvi.file;
  dvi.curfontlist = dvi.fontrefs;
  dvi.curvf = nullptr;
  dvi.vfdepth = 0;
  startpagespecials(0, dvitell());

  for (;;) {
    scanbulk();
    int op = static_cast<int>(dviu1());
    int ok = 1;
    if (op < dviset1) {
      ok = scanchar(op);
    } else {
      // Moves cost nothing (those the bulk loop left: before a font, or
      // across the end of the bytes at hand).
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
          if (drv.fontmem > pg.pagevm) return 1;
          if (dvi.secpages > 0) return 0;
          std::fprintf(drv.err, "Page %ld may be too complex to print\n",
                       static_cast<long>(pg.count0));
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
