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

#include "driver/arith.h"
#include "driver/driver.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "output/output.h"
#include "specials/specials.h"

namespace {

inline void drifth() {
  int64_t r = nearest(static_cast<double>(dvi.h) * dvi.hpixconv);
  int64_t md = drv.maxdrifth;
  if (r - dvi.hpixel > md) {
    dvi.hpixel = static_cast<int32_t>(r - md);
  } else if (dvi.hpixel - r > md) {
    dvi.hpixel = static_cast<int32_t>(r + md);
  }
}

void driftv() {
  int64_t r = nearest(static_cast<double>(dvi.v) * dvi.vpixconv);
  int64_t md = drv.maxdriftv;
  if (r - dvi.vpixel > md) {
    dvi.vpixel = static_cast<int32_t>(r - md);
  } else if (dvi.vpixel - r > md) {
    dvi.vpixel = static_cast<int32_t>(r + md);
  }
}

void push(const dviframe& f) {
  dvi.stack[dvi.stackdepth++] = f;
  if (dvi.stackdepth >= dvistackdepth) message("! Out of stack space");
}

void pop() {
  if (dvi.stackdepth == 0) message("! More pops than pushes");
  const dviframe& f = dvi.stack[--dvi.stackdepth];
  dvi.hpixel = f.hpixel;
  dvi.vpixel = f.vpixel;
  dvi.h = f.h;
  dvi.v = f.v;
  dvi.w = f.w;
  dvi.x = f.x;
  dvi.y = f.y;
  dvi.z = f.z;
}

dviframe here() { return {dvi.hpixel, dvi.vpixel, dvi.h, dvi.v, dvi.w, dvi.x, dvi.y, dvi.z}; }

// Dimensions inside a virtual packet are fix-words of the virtual font's size.
int32_t scaled(int32_t d) { return dvi.curvf ? fixmul(d, dvi.curvf->atsize) : d; }

void selectfont(fontrec* f) {
  dvi.curfont = f;
  dvi.hsmall = f ? f->smallspace : dvi.pagehsmall;
}

void movehorizontal(int32_t d) {
  dvi.h = wrapadd(dvi.h, d);
  if (d >= dvi.hsmall || int64_t{d} <= -6 * int64_t{dvi.hsmall}) {
    dvi.hpixel = nearest(static_cast<double>(dvi.h) * dvi.hpixconv);
  } else {
    dvi.hpixel = wrapadd(dvi.hpixel, nearest(static_cast<double>(d) * dvi.hpixconv));
    drifth();
  }
}

void movevertical(int32_t d) {
  dvi.v = wrapadd(dvi.v, d);
  if (d >= dvi.vsmall || int64_t{d} <= -int64_t{dvi.vsmall}) {
    dvi.vpixel = nearest(static_cast<double>(dvi.v) * dvi.vpixconv);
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
    if (f->loadstate == fontvirtual) {
      entervirtual(f, ch, move);
      return;
    }
    emitchar(ch, code);
  }
  if (move) {
    dvi.h = wrapadd(dvi.h, ch->dviwidth);
    dvi.hpixel = wrapadd(dvi.hpixel, ch->escapement);
  }
  drifth();
}

// A run of set_char_0..127 commands, the bulk of any page, read straight
// from the bytes at hand, with the position kept in registers between the
// characters.  Each character does what setchar does for it; a virtual
// font's characters go through setchar itself.
void setcharrun(int code) {
  fontrec* f = dvi.curfont;
  if (!f || f->loadstate == fontvirtual) {
    setchar(code, true);
    return;
  }
  bytesource& s = *dvi.in;
  const uint8_t* p = s.next;
  const uint8_t* end = s.end;
  charrec* chars = f->chars;
  int16_t psnum = f->psnum;
  int32_t h = dvi.h, hpixel = dvi.hpixel;
  const int32_t vpixel = dvi.vpixel;
  const double conv = dvi.hpixconv;
  const int64_t md = drv.maxdrifth;
  for (;;) {
    charrec* ch = &chars[code];
    if ((ch->flags & chdrawable) && !emitplainchar(hpixel, vpixel, psnum, code, ch->escapement)) {
      dvi.h = h;
      dvi.hpixel = hpixel;
      emitchar(ch, code);
    }
    h = wrapadd(h, ch->dviwidth);
    hpixel = wrapadd(hpixel, ch->escapement);
    // drifth, on the registers.
    int64_t r = nearest(static_cast<double>(h) * conv);
    if (r - hpixel > md) {
      hpixel = static_cast<int32_t>(r - md);
    } else if (hpixel - r > md) {
      hpixel = static_cast<int32_t>(r + md);
    }
    if (p == end || *p >= dviset1) break;
    code = *p++;
  }
  s.next = p;
  dvi.h = h;
  dvi.hpixel = hpixel;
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
    dvi.h = wrapadd(dvi.h, b);
    dvi.hpixel = wrapadd(dvi.hpixel, rw);
    drifth();
  }
}

void beginpage() {
  openpage();
  startpagespecials(1);
  dvi.pagehsmall = toint32(drv.hres * 0.025 / dvi.hpixconv);
  dvi.pagevsmall = toint32(drv.vres * 0.025 / dvi.vpixconv);
  dvi.hsmall = dvi.pagehsmall;
  dvi.vsmall = dvi.pagevsmall;
  dvi.w = dvi.x = dvi.y = dvi.z = 0;
  dvi.h = toint32(drv.hres / dvi.hpixconv * drv.offsetx / 4736286.72);
  dvi.v = toint32(drv.vres / dvi.vpixconv * drv.offsety / 4736286.72);
  dvi.hpixel = nearest(static_cast<double>(dvi.h) * dvi.hpixconv);
  dvi.vpixel = nearest(static_cast<double>(dvi.v) * dvi.vpixconv);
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
      setcharrun(op);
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
