// Page interpretation: runs a page's DVI commands (and the packets of
// virtual characters) and writes characters, rules and specials through the
// output primitives.
//
// The DVI position is kept exactly in DVI units and, rounded, in device
// pixels.  Small moves (kerns, small spaces) are added to the pixel position
// so that the letters of a word keep even spacing; large moves snap to the
// rounded exact position; and the drift correction never lets the two part
// by more than maxdrift pixels.
#include <cmath>
#include <cstdint>

#include "base/arith.h"
#include "base/base.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "output/output.h"
#include "specials/specials.h"

namespace {

// The drift correction: the pixel position pulled to within md pixels of
// the exact position x (DVI units, conv pixels each) rounded.  Nearly every
// character needs none, which the rounded position's interval shows without
// the rounding; as a branch (not conditional moves), the next character's
// pixel position does not wait for the rounding either.
inline int32_t corrected(int32_t pixel, int32_t x, double conv, int64_t md) {
  double t = static_cast<double>(x) * conv + 0.5;
  // floor(t) lies within md of pixel exactly when t lies in
  // [pixel - md, pixel + md + 1); out there, floor32's saturation keeps it
  // within md as well.
  if (t >= static_cast<double>(pixel - md) && t < static_cast<double>(pixel + md + 1)) [[likely]]
    return pixel;
  int64_t r = floor32(t);
  if (r - pixel > md) return static_cast<int32_t>(r - md);
  if (pixel - r > md) return static_cast<int32_t>(r + md);
  return pixel;
}

// corrected, with t (the exact position plus a half) worked out.
inline int32_t correctedat(int32_t pixel, double t, int64_t md) {
  if (t >= static_cast<double>(pixel - md) && t < static_cast<double>(pixel + md + 1)) [[likely]]
    return pixel;
  int64_t r = floor32(t);
  if (r - pixel > md) return static_cast<int32_t>(r - md);
  if (pixel - r > md) return static_cast<int32_t>(r + md);
  return pixel;
}

// The bulk loop below makes the drift check only where a correction could
// be due.  Where the position was last worked out exactly (t the exact
// position plus a half, pixel the pixel position), the check passes as long
// as t - pixel stays in [-md, md + 1).  A character moves t by its width in
// pixels (dviwidth * conv; the rounding of t adds less than 2^-21 while
// |t| < 2^30) and the pixel position by its escapement, so t - pixel by at
// most its font's bound (driftbound).  The budget is the distance from
// t - pixel to the nearer end of the interval, less 1e-6 for the rounding
// of its own arithmetic; each character spends its font's bound, and the
// check is made again when nothing is left.  It is at most 16 bounds and is
// given only while h and the pixel position are below 2^30 in size (t with
// them, a DVI unit being less than a pixel), the widths below 2^26 (the
// bound is infinite otherwise), so that nothing wraps before the next
// check.  A budget below zero has the next character checked.
inline double driftbudget(double t, int32_t pixel, int32_t h, double mdd, double cap) {
  constexpr uint32_t far = 1u << 30;
  if (static_cast<uint32_t>(h) + far >= 2 * far || static_cast<uint32_t>(pixel) + far >= 2 * far)
    return -1;
  double e = t - static_cast<double>(pixel);
  double below = e + mdd, above = mdd + 1 - e;
  double slack = (below < above ? below : above) - 1e-6;
  return slack < cap ? slack : cap;
}

// A font's bound for the budget above: the largest
// |dviwidth * conv - escapement| of its characters, plus 1e-6 for the
// rounding of t.  It is kept with the font for the widths it was worked out
// from, which change only when the escapements of a font loaded at another
// resolution are rescaled at its first download (widthsrescaled).
double driftbound(fontrec* f, double conv) {
  if (f->driftfor != f->widthsrescaled + 1) {
    double bound = 0;
    bool narrow = conv > 0 && conv < 1;
    for (const charrec& ch : f->chars) {
      if (ch.dviwidth >= 1 << 26 || ch.dviwidth <= -(1 << 26)) narrow = false;
      double e = std::fabs(static_cast<double>(ch.dviwidth) * conv - ch.escapement);
      if (e > bound) bound = e;
    }
    f->driftbound = narrow ? bound + 1e-6 : HUGE_VAL;
    f->driftfor = static_cast<int16_t>(f->widthsrescaled + 1);
  }
  return f->driftbound;
}

inline void drifth() { pg.hpixel = corrected(pg.hpixel, dvi.h, pg.hpixconv, drv.maxdrifth); }

void driftv() { pg.vpixel = corrected(pg.vpixel, dvi.v, pg.vpixconv, drv.maxdriftv); }

// A horizontal move by d of the position (h, hpixel), hsmall being the
// small-move limit; returns t, the exact position plus a half.
inline double hmove(int32_t& h, int32_t& hpixel, int32_t d, int32_t hsmall, double conv,
                    int64_t md) {
  h = wrapadd(h, d);
  double t = static_cast<double>(h) * conv + 0.5;
  if (d >= hsmall || int64_t{d} <= -6 * int64_t{hsmall}) {
    hpixel = floor32(t);
  } else {
    hpixel = correctedat(wrapadd(hpixel, nearest(static_cast<double>(d) * conv)), t, md);
  }
  return t;
}

void push(const dviframe& f) {
  dvi.stack[dvi.stackdepth++] = f;
  if (dvi.stackdepth >= dvistackdepth) message("! Out of stack space");
}

void pop() {
  if (dvi.stackdepth == 0) message("! More pops than pushes");
  const dviframe& f = dvi.stack[--dvi.stackdepth];
  pg.hpixel = f.hpixel;
  pg.vpixel = f.vpixel;
  dvi.h = f.h;
  dvi.v = f.v;
  dvi.w = f.w;
  dvi.x = f.x;
  dvi.y = f.y;
  dvi.z = f.z;
}

dviframe here() { return {pg.hpixel, pg.vpixel, dvi.h, dvi.v, dvi.w, dvi.x, dvi.y, dvi.z}; }

// Dimensions inside a virtual packet are fix-words of the virtual font's size.
int32_t scaled(int32_t d) { return dvi.curvf ? fixmul(d, dvi.curvf->atsize) : d; }

void selectfont(fontrec* f) {
  dvi.curfont = f;
  dvi.hsmall = f ? f->smallspace : dvi.pagehsmall;
}

void movehorizontal(int32_t d) {
  hmove(dvi.h, pg.hpixel, d, dvi.hsmall, pg.hpixconv, drv.maxdrifth);
}

void movevertical(int32_t d) {
  dvi.v = wrapadd(dvi.v, d);
  if (d >= dvi.vsmall || int64_t{d} <= -int64_t{dvi.vsmall}) {
    pg.vpixel = nearest(static_cast<double>(dvi.v) * pg.vpixconv);
  } else {
    pg.vpixel = wrapadd(pg.vpixel, nearest(static_cast<double>(d) * pg.vpixconv));
    driftv();
  }
}

void entervirtual(fontrec* vf, charrec* ch, bool move) {
  dviframe after = here();
  if (move) {
    after.hpixel = wrapadd(after.hpixel, ch->escapement);
    after.h = wrapadd(after.h, ch->dviwidth);
  }
  push(after);
  dvi.w = dvi.x = dvi.y = dvi.z = 0;
  if (dvi.vfdepth + 1 >= vfstackdepth) message("! virtual recursion stack overflow");
  dvi.vfstack[dvi.vfdepth] = enterpacket(vf, ch);
  dvi.vfstack[dvi.vfdepth++].setting = move;
  selectfont(dvi.curfont);
}

void leavepacket() {
  const vflevel& level = dvi.vfstack[--dvi.vfdepth];
  bool setting = level.setting;
  restorelevel(level);
  selectfont(dvi.curfont);
  // A virtual character whose own rounding ended a pixel off would
  // otherwise make the next character jump.  After a put the position is
  // the one before the character, exactly.
  if (setting && dvi.stackdepth > 0) {
    int32_t& after = dvi.stack[dvi.stackdepth - 1].hpixel;
    int64_t diff = int64_t{after} - pg.hpixel;
    if (diff >= -1 && diff <= 1) after = pg.hpixel;
  }
  pop();
}

void setchar(int code, bool move) {
  fontrec* f = dvi.curfont;
  if (!f) message("! Bad DVI file: no font selected");
  charrec* ch = &f->chars[code];
  if (ch->flags & chdrawable) {
    if (f->loadstate == fontvirtual) {
      entervirtual(f, ch, move);
      return;
    }
    emitchar(f->psnum, code, ch->escapement);
  }
  if (move) {
    dvi.h = wrapadd(dvi.h, ch->dviwidth);
    pg.hpixel = wrapadd(pg.hpixel, ch->escapement);
  }
  drifth();
}

// The bulk of a page, gone through in one loop over the bytes at hand with
// the position kept in registers: set_char_0 to set_char_127 in a font that
// is not virtual and, at the top level, the horizontal moves and the
// selection of fonts numbered 0 to 63 that are not virtual.  Each does
// what setchar, movehorizontal and selectfont do for it; anything else ends
// the loop, for the command loop.  op is the first command, a set_char.
void setbulk(int op) {
  fontrec* f = dvi.curfont;
  if (!f || f->loadstate == fontvirtual) {
    setchar(op, true);
    return;
  }
  // What the words need held in registers; the rest (the vertical
  // position, the font's number and small-move limit) stays in dvi, read
  // where the first character of a word or a move needs it.
  const uint8_t* p = dvi.in->next;
  const uint8_t* end = dvi.in->end;
  // Moves are scaled and fonts looked up otherwise inside a packet.
  const bool toplevel = dvi.vfdepth == 0 && !dvi.curvf;
  charrec* chars = f->chars;
  int32_t h = dvi.h, hpixel = pg.hpixel;
  const double conv = pg.hpixconv;
  const int64_t md = drv.maxdrifth;
  // A character emitted in this font leaves the point on this line and the
  // font selected; only moves and font changes come between the characters
  // here, and a font change ends it.
  bool settled = false;
  // While settled, the pending string's end and the point after its last
  // character are held here, and put back into the output state before
  // anything else writes and at the end of every word.
  char* pend = nullptr;
  char* const pendlast = out.pendingtext + 72;
  int32_t pspos = 0;
  auto putback = [&] {
    out.pendinglen = static_cast<int16_t>(pend - out.pendingtext);
    out.pshpos = pspos;
  };
  const double mdd = static_cast<double>(md);
  double bound = driftbound(f, conv);
  double cap = 16 * bound;
  double budget = -1;
  int c = op;   // the command at p[-1]
  for (;;) {
    // A word: set_char commands up to the next command.
    do {
      charrec* ch = &chars[c];
      int32_t escapement = ch->escapement;
      // Most characters of a word only join the string, and the code is laid
      // out for them.
      if (ch->flags & chdrawable) [[likely]] {
        // What emitnextchar does, on the pending string held here.
        if (settled && pspos == hpixel && pend <= pendlast &&
            plainstringchars.plain[c]) [[likely]] {
          *pend++ = static_cast<char>(c);
          pspos = wrapadd(hpixel, escapement);
        } else {
          // The first character of a word, most often.
          if (settled) putback();
          int16_t psnum = dvi.curfont->psnum;
          if (!emitwordchar(hpixel, pg.vpixel, psnum, c, escapement) &&
              !emitplainchar(hpixel, pg.vpixel, psnum, c, escapement)) {
            dvi.h = h;
            pg.hpixel = hpixel;
            emitchar(psnum, c, escapement);
          }
          settled = true;
          pend = out.pendingtext + out.pendinglen;
          pspos = out.pshpos;
        }
      }
      h = wrapadd(h, ch->dviwidth);
      hpixel = wrapadd(hpixel, escapement);
      budget -= bound;
      if (!(budget > 0)) [[unlikely]] {
        double t = static_cast<double>(h) * conv + 0.5;
        hpixel = correctedat(hpixel, t, md);
        budget = driftbudget(t, hpixel, h, mdd, cap);
      }
      if (p == end) goto done;
      c = *p++;
    } while (c < dviset1);
    if (settled) putback();
    // Moves, push, pop and font changes, when they are wholly at hand, up
    // to the next word.
    do {
      if (!toplevel) goto undo;
      if (static_cast<unsigned>(c - dviright1) < 3 && end - p >= 4) {
        // right1 to right3, the commonest move: its signed operand from the
        // 4 bytes at p.
        int len = c - dviright1 + 1;
        uint32_t v = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                     static_cast<uint32_t>(p[2]) << 8 | p[3];
        p += len;
        double t =
            hmove(h, hpixel, static_cast<int32_t>(v) >> (32 - 8 * len), dvi.hsmall, conv, md);
        budget = driftbudget(t, hpixel, h, mdd, cap);
        if (p == end) goto done;
        c = *p++;
        continue;
      }
      const dviopinfo& info = dviops[c];
      if (info.kind == opfnt) {
        if (!info.implied) goto undo;
        fontrec* g = dvi.fontbynum[c - info.base];
        if (!g || g->loadstate == fontvirtual) goto undo;
        chars = g->chars;
        dvi.curfont = g;
        dvi.hsmall = g->smallspace;
        settled = false;
        bound = driftbound(g, conv);
        cap = 16 * bound;
        if (budget > cap) budget = cap;
      } else if (info.kind >= opright && info.kind <= opz) {
        // right, w, x, down, y and z, with the operand (if any) in the 4
        // bytes at p.
        if (end - p < 4) goto undo;
        uint32_t v = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                     static_cast<uint32_t>(p[2]) << 8 | p[3];
        int32_t d = 0;
        if (info.len == 4) {
          d = static_cast<int32_t>(v);
        } else if (info.len) {
          d = static_cast<int32_t>(v) >> (32 - 8 * info.len);
        }
        p += info.len;
        switch (info.kind) {
          case opw:
            if (info.len) dvi.w = d;
            d = dvi.w;
            break;
          case opx:
            if (info.len) dvi.x = d;
            d = dvi.x;
            break;
          case opy:
            if (info.len) dvi.y = d;
            d = dvi.y;
            break;
          case opz:
            if (info.len) dvi.z = d;
            d = dvi.z;
            break;
          default:
            break;
        }
        budget = -1;
        if (info.kind <= opx) {
          budget = driftbudget(hmove(h, hpixel, d, dvi.hsmall, conv, md), hpixel, h, mdd, cap);
        } else {
          // A new line: the next character is set with syncposition.
          movevertical(d);
          settled = false;
        }
      } else if (info.kind == oppush) {
        push({hpixel, pg.vpixel, h, dvi.v, dvi.w, dvi.x, dvi.y, dvi.z});
      } else if (info.kind == oppop) {
        dvi.h = h;
        pg.hpixel = hpixel;
        pop();
        h = dvi.h;
        hpixel = pg.hpixel;
        settled = false;
        budget = -1;
      } else {
        goto undo;
      }
      if (p == end) goto done;
      c = *p++;
    } while (c >= dviset1);
  }
undo:
  --p;   // the command the loop does not take, for the command loop
done:
  if (settled) putback();
  dvi.in->next = p;
  dvi.h = h;
  pg.hpixel = hpixel;
}

void rule(int32_t a, int32_t b, bool move) {
  a = scaled(a);
  b = scaled(b);
  int32_t rw = 0;
  if (a > 0 && b > 0) {
    // A positive size never becomes zero pixels.
    rw = toint32(static_cast<double>(b) * pg.hpixconv + 0.9999999);
    int32_t rh = toint32(static_cast<double>(a) * pg.vpixconv + 0.9999999);
    emitrule(rw, rh);
  }
  if (move) {
    dvi.h = wrapadd(dvi.h, b);
    pg.hpixel = wrapadd(pg.hpixel, rw);
    drifth();
  }
}

void beginpage() {
  openpage();
  startpagespecials(1, dvitell());
  dvi.pagehsmall = toint32(drv.hres * 0.025 / pg.hpixconv);
  dvi.pagevsmall = toint32(drv.vres * 0.025 / pg.vpixconv);
  dvi.hsmall = dvi.pagehsmall;
  dvi.vsmall = dvi.pagevsmall;
  dvi.w = dvi.x = dvi.y = dvi.z = 0;
  dvi.h = toint32(drv.hres / pg.hpixconv * drv.offsetx / 4736286.72);
  dvi.v = toint32(drv.vres / pg.vpixconv * drv.offsety / 4736286.72);
  pg.hpixel = nearest(static_cast<double>(dvi.h) * pg.hpixconv);
  pg.vpixel = nearest(static_cast<double>(dvi.v) * pg.vpixconv);
  dvi.curfont = nullptr;
  dvi.curvf = nullptr;
  dvi.in = &dvi.file;
  dvi.curfontlist = dvi.fontrefs;
  dvi.stackdepth = 0;
  dvi.vfdepth = 0;
}

}  // namespace

void emitpage() {
  beginpage();
  for (;;) {
    int op = static_cast<int>(dviu1());
    if (op < dviset1) {
      // set_char_0 to set_char_127, most of any page.
      setbulk(op);
      continue;
    }
    const dviopinfo& info = dviops[op];
    if ((info.kind == opsetchar || info.kind == opputchar) && info.len > 1) message("! synch");
    if (info.kind == opfntdef) {
      // Font definitions took effect when the page was scanned.
      dviskip(info.len + 12);
      int32_t a = static_cast<int32_t>(dviu1());
      int32_t l = static_cast<int32_t>(dviu1());
      dviskip(a + l);
      continue;
    }
    dvicommand c = readcommand(op);
    switch (c.kind) {
      case opsetchar:
      case opputchar:
        setchar(c.a & 255, c.kind == opsetchar);
        break;
      case opsetrule:
      case opputrule:
        rule(c.a, c.b, c.kind == opsetrule);
        break;
      case opright:
        movehorizontal(scaled(c.a));
        break;
      case opw:
        if (c.len) dvi.w = scaled(c.a);
        movehorizontal(dvi.w);
        break;
      case opx:
        if (c.len) dvi.x = scaled(c.a);
        movehorizontal(dvi.x);
        break;
      case opdown:
        movevertical(scaled(c.a));
        break;
      case opy:
        if (c.len) dvi.y = scaled(c.a);
        movevertical(dvi.y);
        break;
      case opz:
        if (c.len) dvi.z = scaled(c.a);
        movevertical(dvi.z);
        break;
      case oppush:
        push(here());
        break;
      case oppop:
        pop();
        break;
      case opfnt: {
        bool top = dvi.vfdepth == 0;
        fontrec* f = findfontnum(c.a, top, top ? dvi.fontrefs : dvi.curfontlist);
        if (!f) message("! no font selected");
        selectfont(f);
        break;
      }
      case opxxx:
        dospecial(c.a);
        break;
      case opnop:
        break;
      case opeop:
        if (dvi.vfdepth > 0) {
          leavepacket();
          break;
        }
        closepage();
        return;
      default:
        message("! synch");
    }
  }
}
