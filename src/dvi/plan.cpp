// The planning pass: the preamble, the first selected page, and the
// sections, runs of pages whose fonts fit the printer's memory together.
#include <cmath>
#include <cstring>

#include "base/arith.h"
#include "base/base.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "specials/specials.h"

// Memory kept back from every section for the prologue and the page itself.
constexpr int32_t sectionreserve = 30000;
// Bytes of a section record as the memory accounting counts them.
constexpr int32_t sectionhead = 14;
constexpr int32_t sectionentry = 38;

int32_t pagenumber() { return drv.seqnumbers ? dvi.seqno : pg.count0; }

void takepreamble() {
  if (dviu1() != dvipre) message("! Bad DVI file: first byte not preamble");
  if (dviu1() != dviid) message("! Bad DVI file: id byte not 2");
  pg.num = dvis4();
  pg.den = dvis4();
  int32_t dvimag = dvis4();
  if (drv.magmode == 0) {
    drv.mag = dvimag;
  } else if (drv.magmode == -1) {
    int32_t p = wrapadd(wrapmul(drv.mag, dvimag), 500);
    drv.mag = p / 1000;
  }
  // The conversions below divide by these; a file that makes them zero or
  // negative cannot be typeset.
  if (pg.num <= 0 || pg.den <= 0)
    message("! Bad DVI file: numerator or denominator not positive");
  if (drv.mag <= 0) messagef("! Bad magnification %ld", static_cast<long>(drv.mag));
  pg.hpixconv = static_cast<double>(pg.num) * drv.hres * drv.mag / (pg.den * 254000000.0);
  pg.vpixconv = static_cast<double>(pg.num) * drv.vres * drv.mag / (pg.den * 254000000.0);
  pg.tfmconv = pg.den / 7227.0 / 1048576.0 * (25400000.0 / pg.num);
  double tol = drv.hres / (72270.0 * pg.hpixconv);
  pg.sizetolerance = (std::isfinite(tol) && tol < 2e9 ? toint32(tol) : 0) + 1;

  int32_t k = static_cast<int32_t>(dviu1());
  if (pg.prescanning) {
    dviskip(k);
    return;
  }
  for (int32_t i = 0; i < k; ++i) pg.dvicomment[i] = static_cast<char>(dviu1());
  pg.dvicomment[k] = 0;
  if (!drv.silent) {
    std::fputc('\'', drv.err);
    for (int32_t i = 0; i < k; ++i) std::fputc(pg.dvicomment[i], drv.err);
    std::fprintf(drv.err, "' -> %s\n", drv.outputname);
  }
}

// Reads a bop's number after the bop byte; returns the position after the byte.
static int32_t readbop() {
  int32_t pos = dvitell();
  if (drv.debugmask & 8) std::fprintf(drv.err, "bop at %ld\n", static_cast<long>(pos));
  pg.count0 = dvis4();
  ++dvi.seqno;
  return pos;
}

void passpage() {
  if (drv.debugmask & 8) std::fprintf(drv.err, "Skipping page %ld\n", static_cast<long>(pg.count0));
  dviskip(bopcounts);
  // The prescan of -a leaves the pages' colour to planning, the first pass
  // in which colour specials take effect.
  if (!pg.prescanning) startpagespecials(0, dvitell());
  for (;;) {
    int x = static_cast<int>(dviu1());
    checkpagecommand(x);
    const dviopinfo& info = dviops[x];
    switch (info.kind) {
      case opeop:
        return;
      case opxxx:
        predospecial(readcommand(x).a, 0);
        break;
      case opfntdef:
        definefont(info.len);
        break;
      default:
        readcommand(x);
        break;
    }
  }
}

// Clears what the previous section left in the font records.
static void startsection() {
  for (fontrec* f = fonts.fontlist; f; f = f->next) {
    f->psnum = 0;
    f->charsonpage = false;
    if (f->loadstate == fontloaded) {
      for (charrec& ch : f->chars) ch.flags &= chkept;
      std::memset(f->charged, 0, sizeof f->charged);
    }
  }
}

// Moves the marks of the page just measured into the section.
static void commitpage() {
  for (fontrec* f = fonts.fontlist; f; f = f->next) {
    if (f->loadstate != fontloaded) continue;
    if (f->usemark == figureonpage) f->usemark = figureinsection;
    if (!f->charsonpage) continue;
    f->charsonpage = false;
    for (charrec& ch : f->chars)
      if (ch.flags & chonpage) ch.flags = static_cast<uint8_t>((ch.flags & chkept) | chneeded);
  }
}

static void recordsection(int32_t start, int32_t used) {
  drv.pagestotal = wrapadd(drv.pagestotal, dvi.secpages);
  int16_t n = 0;
  for (fontrec* f = fonts.fontlist; f; f = f->next)
    if (f->loadstate == fontloaded && f->psnum != 0) ++n;
  auto* rec = static_cast<sectionrec*>(
      getmemas(sectionhead + sectionentry * n, sizeof(sectionrec) + n * sizeof(sectionfont)));
  rec->start = start;
  if (drv.reversepages || !pg.sections) {
    rec->next = pg.sections;
    pg.sections = rec;
  } else {
    sectionrec* last = pg.sections;
    while (last->next) last = last->next;
    last->next = rec;
  }
  rec->pages = dvi.secpages;
  rec->nfonts = n;
  rec->fonts = reinterpret_cast<sectionfont*>(rec + 1);
  if (drv.debugmask & 8)
    std::fprintf(drv.err, "Have a section: %ld pages at %ld fontmem %ld\n",
                 static_cast<long>(dvi.secpages), static_cast<long>(start),
                 static_cast<long>(used));
  int i = 0;
  for (fontrec* f = fonts.fontlist; f; f = f->next) {
    if (f->loadstate != fontloaded || f->psnum == 0) continue;
    sectionfont& e = rec->fonts[i++];
    e.font = f;
    e.flag = f->usemark & figureinsection;
    f->usemark = 0;
    for (int k = 0; k < 256; ++k)
      if (f->chars[k].flags & chneeded) e.chars[k / 16] |= static_cast<uint16_t>(0x8000u >> (k % 16));
  }
}

void plansections() {
  takepreamble();

  // The first selected page.
  int32_t pagepos;
  for (;;) {
    int x = nextcommand();
    if (x == dvipost) message("! End of document before first specified page");
    if (x != dvibop) message("! Bad DVI file: expected bop");
    pagepos = readbop();
    int32_t pn = pagenumber();
    if (drv.startgiven && pn == drv.startpage) ++dvi.startseen;
    if (drv.endgiven && pn == drv.endpage) ++dvi.endseen;
    if (!drv.startgiven || (pn == drv.startpage && dvi.startseen == drv.startocc)) break;
    passpage();
  }
  // The planning loop counts this page's number again.
  if (drv.endgiven && pagenumber() == drv.endpage) --dvi.endseen;

  int x = dvibop;
  while (drv.pagelimit > 0 && x != dvipost) {
    startsection();
    // A configured memory far below zero must not wrap round to plenty.
    int64_t left = int64_t{drv.swmem} - sectionreserve;
    if (left <= 1000) message("! Too little VM in printer");
    drv.fontmem = static_cast<int32_t>(left);
    dvi.secpages = 0;
    dviseek(pagepos);
    pg.count0 = dvis4();
    dviskip(bopcounts);
    int32_t start = pagepos;
    int32_t used = 0;
    while (drv.pagelimit > 0) {
      int r = measurepage();
      // A page that fits nowhere still gets a section of its own; an empty
      // section would otherwise repeat forever.
      if (r == 0 && dvi.secpages == 0) r = 2;
      if (r == 0) break;
      used = wrapsub(wrapsub(drv.swmem, drv.fontmem), sectionreserve);
      if (drv.endgiven && pagenumber() == drv.endpage) {
        ++dvi.endseen;
        if (dvi.endseen == drv.endocc) drv.pagelimit = -1;
      }
      if (drv.reversepages) start = pagepos;
      ++dvi.secpages;
      --drv.pagelimit;
      commitpage();
      x = nextcommand();
      if (x == dvipost) break;
      if (x != dvibop) message("! Bad DVI file: expected bop");
      pagepos = readbop();
      dviskip(bopcounts);
      if (r == 2) break;
      if (drv.sectionlimit != 0 && dvi.secpages >= drv.sectionlimit) break;
    }
    if (dvi.secpages > 0) recordsection(start, used);
  }
}
