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

#include "driver/driver.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "output/output.h"
#include "specials/specials.h"

namespace {

struct dviframe {
  int32_t hpixel, vpixel, h, v, w, x, y, z;
};

struct interpstate {
  int32_t h, v, w, x, y, z;
  int32_t hsmall, vsmall;
  int32_t pagehsmall, pagevsmall;
  dviframe stack[dvistackdepth];
  int depth;
  vflevel vfstack[vfstackdepth];
  int vfdepth;
};
interpstate ip;

// Float to 32 bits without undefined behaviour for values out of range.
int32_t toint32(double t) {
  if (!(t == t)) return 0;
  if (t >= 2147483647.0) return INT32_MAX;
  if (t <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(t);
}

int32_t nearest(double t) { return toint32(std::floor(t + 0.5)); }

int32_t wrapadd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void drifth() {
  int64_t r = nearest(static_cast<double>(ip.h) * dvi.hpixconv);
  int64_t md = drv.maxdrifth;
  if (r - dvi.hpixel > md) {
    dvi.hpixel = static_cast<int32_t>(r - md);
  } else if (dvi.hpixel - r > md) {
    dvi.hpixel = static_cast<int32_t>(r + md);
  }
}

void driftv() {
  int64_t r = nearest(static_cast<double>(ip.v) * dvi.vpixconv);
  int64_t md = drv.maxdriftv;
  if (r - dvi.vpixel > md) {
    dvi.vpixel = static_cast<int32_t>(r - md);
  } else if (dvi.vpixel - r > md) {
    dvi.vpixel = static_cast<int32_t>(r + md);
  }
}

void push(const dviframe& f) {
  ip.stack[ip.depth++] = f;
  if (ip.depth >= dvistackdepth) message("! Out of stack space");
}

void pop() {
  if (ip.depth == 0) message("! More pops than pushes");
  const dviframe& f = ip.stack[--ip.depth];
  dvi.hpixel = f.hpixel;
  dvi.vpixel = f.vpixel;
  ip.h = f.h;
  ip.v = f.v;
  ip.w = f.w;
  ip.x = f.x;
  ip.y = f.y;
  ip.z = f.z;
}

dviframe here() { return {dvi.hpixel, dvi.vpixel, ip.h, ip.v, ip.w, ip.x, ip.y, ip.z}; }

// Dimensions inside a virtual packet are fix-words of the virtual font's size.
int32_t scaled(int32_t d) { return dvi.curvf ? fixmul(d, dvi.curvf->atsize) : d; }

void selectfont(fontrec* f) {
  dvi.curfont = f;
  ip.hsmall = f ? f->smallspace : ip.pagehsmall;
}

void movehorizontal(int32_t d) {
  ip.h = wrapadd(ip.h, d);
  if (d >= ip.hsmall || int64_t{d} <= -6 * int64_t{ip.hsmall}) {
    dvi.hpixel = nearest(static_cast<double>(ip.h) * dvi.hpixconv);
  } else {
    dvi.hpixel = wrapadd(dvi.hpixel, nearest(static_cast<double>(d) * dvi.hpixconv));
    drifth();
  }
}

void movevertical(int32_t d) {
  ip.v = wrapadd(ip.v, d);
  if (d >= ip.vsmall || int64_t{d} <= -int64_t{ip.vsmall}) {
    dvi.vpixel = nearest(static_cast<double>(ip.v) * dvi.vpixconv);
  } else {
    dvi.vpixel = wrapadd(dvi.vpixel, nearest(static_cast<double>(d) * dvi.vpixconv));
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
  ip.w = ip.x = ip.y = ip.z = 0;
  if (ip.vfdepth + 1 >= vfstackdepth) message("! virtual recursion stack overflow");
  ip.vfstack[ip.vfdepth++] = enterpacket(vf, ch);
  selectfont(dvi.curfont);
}

void leavepacket() {
  restorelevel(ip.vfstack[--ip.vfdepth]);
  selectfont(dvi.curfont);
  // A virtual character whose own rounding ended a pixel off would
  // otherwise make the next character jump.
  if (ip.depth > 0) {
    int32_t& after = ip.stack[ip.depth - 1].hpixel;
    int64_t diff = int64_t{after} - dvi.hpixel;
    if (diff >= -1 && diff <= 1) after = dvi.hpixel;
  }
  pop();
}

void setchar(int code, bool move) {
  fontrec* f = dvi.curfont;
  if (!f) message("! Bad DVI file: no font selected");
  charrec* ch = &f->chars[code];
  if (ch->flags & chdrawable) {
    if (f->loadstate == 2) {
      entervirtual(f, ch, move);
      return;
    }
    emitchar(ch, code);
  }
  if (move) {
    ip.h = wrapadd(ip.h, ch->dviwidth);
    dvi.hpixel = wrapadd(dvi.hpixel, ch->escapement);
  }
  drifth();
}

void rule(int32_t a, int32_t b, bool move) {
  a = scaled(a);
  b = scaled(b);
  int32_t rw = 0;
  if (a > 0 && b > 0) {
    // A positive size never becomes zero pixels.
    rw = toint32(static_cast<double>(b) * dvi.hpixconv + 0.9999999);
    int32_t rh = toint32(static_cast<double>(a) * dvi.vpixconv + 0.9999999);
    emitrule(rw, rh);
  }
  if (move) {
    ip.h = wrapadd(ip.h, b);
    dvi.hpixel = wrapadd(dvi.hpixel, rw);
    drifth();
  }
}

void beginpage() {
  clearempoints();
  openpage();
  startpagecolor(1);
  ip.pagehsmall = toint32(drv.hres * 0.025 / dvi.hpixconv);
  ip.pagevsmall = toint32(drv.vres * 0.025 / dvi.vpixconv);
  ip.hsmall = ip.pagehsmall;
  ip.vsmall = ip.pagevsmall;
  ip.w = ip.x = ip.y = ip.z = 0;
  ip.h = toint32(drv.hres / dvi.hpixconv * drv.offsetx / 4736286.72);
  ip.v = toint32(drv.vres / dvi.vpixconv * drv.offsety / 4736286.72);
  dvi.hpixel = nearest(static_cast<double>(ip.h) * dvi.hpixconv);
  dvi.vpixel = nearest(static_cast<double>(ip.v) * dvi.vpixconv);
  dvi.curfont = nullptr;
  dvi.curvf = nullptr;
  dvi.vfpacket = nullptr;
  dvi.vfpacketend = nullptr;
  dvi.curfontlist = dvi.fontrefs;
  ip.depth = 0;
  ip.vfdepth = 0;
}

}  // namespace

void emitpage() {
  beginpage();
  for (;;) {
    int op = static_cast<int>(dviu1());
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
        if (c.len) ip.w = scaled(c.a);
        movehorizontal(ip.w);
        break;
      case opx:
        if (c.len) ip.x = scaled(c.a);
        movehorizontal(ip.x);
        break;
      case opdown:
        movevertical(scaled(c.a));
        break;
      case opy:
        if (c.len) ip.y = scaled(c.a);
        movevertical(ip.y);
        break;
      case opz:
        if (c.len) ip.z = scaled(c.a);
        movevertical(ip.z);
        break;
      case oppush:
        push(here());
        break;
      case oppop:
        pop();
        break;
      case opfnt: {
        bool top = ip.vfdepth == 0;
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
        if (ip.vfdepth > 0) {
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
