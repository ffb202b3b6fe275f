// The memory-conserving prescan (-a): the selected pages read once before
// planning, only to learn which characters of which bitmap fonts they use.
// Bitmap fonts are not loaded here but marked (fontmarked), with bit 0 of
// each used character's flags; the PK loader then keeps the rasters of those
// characters only.  Resident and virtual fonts are loaded, since that
// decides which fonts are bitmap fonts; specials are consumed without
// effect.
#include <cstdio>

#include "base/base.h"
#include "dvi/dvi.h"
#include "fonts/fontmap.h"
#include "fonts/fonts.h"
#include "specials/specials.h"

namespace {

void markchar(int code) {
  fontrec* f = dvi.curfont;
  if (!f) message("! Bad DVI file: no font selected");
  charrec* ch = &f->chars[code & 255];
  if (f->loadstate == fontvirtual) {
    if (dvi.vfdepth + 1 >= vfstackdepth) message("! virtual recursion stack overflow");
    if (!ch->packet) message("! a non-existent virtual char is being used; check vf/tfm files");
    dvi.vfstack[dvi.vfdepth++] = enterpacket(f, ch);
    if (dvi.curfont) markfont(dvi.curfont);
    return;
  }
  if (f->loadstate == fontmarked) ch->flags = chdrawable;
}

}  // namespace

void markfont(fontrec* f) {
  dvi.curfont = f;
  if (f->loadstate != fontunloaded) return;
  if (locatebeforebitmaps(f)) return;
  for (charrec& ch : f->chars) ch.flags = 0;
  f->loadstate = fontmarked;
}

void markpage() {
  if (drv.debugmask & 8)
    std::fprintf(drv.err, "PPrescanning page %ld\n", static_cast<long>(pg.count0));
  dvi.curfont = nullptr;
  dvi.in = &dvi.file;
  dvi.curfontlist = dvi.fontrefs;
  dvi.curvf = nullptr;
  dvi.vfdepth = 0;
  // The colour state is not told of the page: colour specials do nothing in
  // this pass, and a record of the page's starting colour made now would
  // hold the colour of the run's start for every page (planning is the
  // first pass that knows a page's colour).
  for (;;) {
    int op = static_cast<int>(dviu1());
    if (op < dviset1) {
      markchar(op);
      continue;
    }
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
        markchar(c.a);
        break;
      case opfnt: {
        bool top = dvi.vfdepth == 0;
        fontrec* f = findfontnum(c.a, top, top ? dvi.fontrefs : dvi.curfontlist);
        if (!f) message("! no font selected");
        markfont(f);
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
        return;
      default:
        // Rules, moves, nop, push, pop: their operands are read.
        break;
    }
  }
}

void markpass() {
  pg.prescanning = true;
  int32_t limit = drv.pagelimit;
  // The sequence numbers of this pass are its own as well.
  int32_t seqno = dvi.seqno;
  takepreamble();
  for (;;) {
    int x = nextcommand();
    if (x == dvipost) message("! End of document before first specified page");
    if (x != dvibop) message("! Bad DVI file: expected bop");
    pg.count0 = dvis4();
    ++dvi.seqno;
    int32_t pn = pagenumber();
    if (drv.startgiven && pn == drv.startpage) ++dvi.prestartseen;
    if (drv.endgiven && pn == drv.endpage) ++dvi.preendseen;
    if (!drv.startgiven || (pn == drv.startpage && dvi.prestartseen == drv.startocc)) break;
    passpage();
  }
  if (drv.endgiven && pagenumber() == drv.endpage) --dvi.preendseen;
  dviskip(bopcounts);
  while (limit > 0) {
    markpage();
    if (drv.endgiven && pagenumber() == drv.endpage) {
      ++dvi.preendseen;
      if (dvi.preendseen == drv.endocc) limit = -1;
    }
    int x = nextcommand();
    if (x == dvipost) break;
    if (x != dvibop) message("! Bad DVI file: expected bop");
    pg.count0 = dvis4();
    dviskip(bopcounts);
    ++dvi.seqno;
    --limit;
  }
  dviseek(0);
  dvi.seqno = seqno;
  pg.prescanning = false;
}
