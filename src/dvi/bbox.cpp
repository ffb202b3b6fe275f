// Bounding box of a one-page encapsulated file (-E): the first page's DVI
// commands walked once more for positions only, with the box widened by
// every character's extent (its TFM height, depth and the font's slant) and
// every rule.  Specials do not count.
#include <cmath>
#include <cstdio>

#include "base/arith.h"
#include "base/base.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "output/output.h"

namespace {

// The box starts inside out, left and top at this value and right and bottom at its negative, so
// the first mark on the page sets all four edges.
constexpr int32_t boxstart = 1000000000;
constexpr int32_t chartablebytes = 4096;   // what a table is charged
constexpr int maxboxstack = 100;           // the hundredth entry may not be filled

[[noreturn]] void badtfm(const char* text) {
  srcclose(fonts.tfm);
  fatal("! Bad TFM file %s: %s", fonts.tfmopened, text);
}

// Positions are DVI ones with y down, so top is the smaller number and bottom the larger.
void widen(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (left < dvi.boxleft) dvi.boxleft = left;
  if (top < dvi.boxtop) dvi.boxtop = top;
  if (right > dvi.boxright) dvi.boxright = right;
  if (bottom > dvi.boxbottom) dvi.boxbottom = bottom;
}

// The box table of font number n, made on its first use.
charboxtable* boxesfor(int32_t n) {
  if (n >= 0 && n <= 255) return dvi.charboxes[n] ? dvi.charboxes[n] : loadcharboxes(n);
  for (charboxtable* t = dvi.widecharboxes; t; t = t->next)
    if (t->number == n) return t;
  return loadcharboxes(n);
}

// The registers that push saves. The current font is not among them, so a pop leaves it as it is.
struct boxframe {
  int32_t h, v, w, x, y, z;
};

}  // namespace

// Links the new table in before filling it, then reads the TFM file strictly in sequence: every
// word has to be consumed, even an unused one, for the next table to start at the right place.
// Widths come from the loaded font, not from here.
charboxtable* loadcharboxes(int32_t n) {
  fontrec* f = findfontnum(n, true, dvi.fontrefs);
  if (!f) message("! no font selected");
  auto* t = static_cast<charboxtable*>(getmemas(chartablebytes, sizeof(charboxtable)));
  t->number = n;
  if (n >= 0 && n <= 255) {
    dvi.charboxes[n] = t;
  } else {
    t->next = dvi.widecharboxes;
    dvi.widecharboxes = t;
  }

  locatetfm(f);
  int32_t h[12];
  for (int32_t& x : h) x = static_cast<int32_t>(tfmread2());
  int32_t lh = h[1], bc = h[2], ec = h[3], nw = h[4], nh = h[5], nd = h[6];
  int32_t rest = h[7] + h[8] + h[9] + h[10], np = h[11];
  if (lh < 1) badtfm("header too short");
  // bc may be ec + 1, which is how a font without characters is written (bc 1, ec 0); the loop
  // over the codes then does nothing.
  if (ec > 255 || bc > ec + 1) badtfm("character codes out of range");
  uint32_t checksum = static_cast<uint32_t>(tfmread4());
  // A zero checksum on either side means unknown and is not compared.
  if (checksum != 0 && f->checksum != 0 && checksum != f->checksum)
    messagef("Checksum mismatch in %s", f->name);
  for (int32_t i = 1; i < lh; ++i) tfmread4();

  // Height and depth index of each code, -1 while absent.
  int heightof[256], depthof[256];
  for (int k = 0; k < 256; ++k) heightof[k] = depthof[k] = -1;
  for (int32_t k = bc; k <= ec; ++k) {
    tfmread1();
    // The second of a character's four bytes packs both indexes: 0x52 is height 5, depth 2.
    uint32_t hd = tfmread1();
    tfmread1();
    tfmread1();
    heightof[k] = static_cast<int>(hd >> 4);
    depthof[k] = static_cast<int>(hd & 15);
    if (heightof[k] >= nh || depthof[k] >= nd) badtfm("height or depth index out of range");
  }
  // Only the first 16 heights and depths can be indexed.
  int32_t heights[16] = {}, depths[16] = {};
  for (int32_t i = 0; i < nw; ++i) tfmread4();
  for (int32_t i = 0; i < nh; ++i) {
    int32_t v = fixmul(tfmread4(), f->atsize);
    if (i < 16) heights[i] = v;
  }
  for (int32_t i = 0; i < nd; ++i) {
    int32_t v = fixmul(tfmread4(), f->atsize);
    if (i < 16) depths[i] = v;
  }
  // Passes over the italic corrections, ligature and kerning program, kerns and extensible
  // recipes, so that the next word is the first parameter, the slant.
  for (int32_t i = 0; i < rest; ++i) tfmread4();
  // A font without parameters has no slant (and nothing after its tables).
  int32_t slant = np > 0 ? tfmread4() : 0;
  srcclose(fonts.tfm);

  for (int k = 0; k < 256; ++k) {
    int32_t* b = t->box[k];
    // A code outside bc..ec gets an empty box, which still widens the page's box to its reference
    // point.
    if (heightof[k] < 0) {
      b[0] = b[1] = b[2] = b[3] = 0;
      continue;
    }
    b[0] = 0;
    b[1] = wrapsub(0, depths[depthof[k]]);
    b[2] = f->chars[k].dviwidth;
    b[3] = heights[heightof[k]];
    // Slanting moves the bottom left corner left and the top right corner right. With slant 0.25,
    // depth 4 and height 8, left becomes -1 and right grows by 2.
    if (slant != 0) {
      b[0] = wrapadd(b[0], fixmul(b[1], slant));
      b[2] = wrapadd(b[2], fixmul(b[3], slant));
    }
  }
  return t;
}

// Walks the page with registers and a stack of its own, leaving the interpreter's alone, and puts
// the reader and its position back afterwards. Null means no first page was recorded.
const char* computeepsfbox() {
  if (dvi.firstpagepos < 0) return nullptr;
  bytesource* oldin = dvi.in;
  dvi.in = &dvi.file;
  int32_t resume = dvitell();
  dviseek(dvi.firstpagepos);
  dvi.boxleft = dvi.boxtop = boxstart;
  dvi.boxright = dvi.boxbottom = -boxstart;

  int32_t h = 0, v = 0, w = 0, x = 0, y = 0, z = 0;
  boxframe stack[maxboxstack];
  int depth = 0;
  fontrec* font = nullptr;
  charboxtable* boxes = nullptr;
  auto character = [&](int code, bool move) {
    if (!font) message("! Bad DVI file: no font selected");
    const int32_t* b = boxes->box[code & 255];
    // Character boxes have y up, the page y down, hence the subtractions: at v 1000, a top of 7
    // and a bottom of -2 give edges 993 and 1002.
    widen(wrapadd(h, b[0]), wrapsub(v, b[3]), wrapadd(h, b[2]), wrapsub(v, b[1]));
    if (move) h = wrapadd(h, font->chars[code & 255].dviwidth);
  };
  for (bool done = false; !done;) {
    int op = static_cast<int>(dviu1());
    const dviopinfo& info = dviops[op];
    if (((info.kind == opsetchar || info.kind == opputchar) && info.len > 1) || info.kind == opbop ||
        info.kind == oppre || info.kind == oppost || info.kind == oppostpost ||
        info.kind == opundefined)
      message("! synch");
    if (info.kind == opfntdef) {
      // Past the font number come checksum, scaled size and design size, four bytes each, then the
      // lengths of the two parts of the name.
      dviskip(info.len + 12);
      int32_t a = static_cast<int32_t>(dviu1());
      int32_t l = static_cast<int32_t>(dviu1());
      dviskip(a + l);
      continue;
    }
    dvicommand c = readcommand(op);
    switch (c.kind) {
      case opsetchar: character(c.a, true); break;
      case opputchar: character(c.a, false); break;
      case opsetrule:
      case opputrule:
        // A rule stands on its reference point and extends upwards. One without positive height
        // and width marks nothing, but a set rule still moves h.
        if (c.a > 0 && c.b > 0) widen(h, wrapsub(v, c.a), wrapadd(h, c.b), v);
        if (c.kind == opsetrule) h = wrapadd(h, c.b);
        break;
      case opeop: done = true; break;
      case oppush:
        if (depth + 1 >= maxboxstack) message("! Out of stack space");
        stack[depth++] = {h, v, w, x, y, z};
        break;
      case oppop:
        if (depth == 0) message("! More pops than pushes");
        --depth;
        h = stack[depth].h, v = stack[depth].v, w = stack[depth].w;
        x = stack[depth].x, y = stack[depth].y, z = stack[depth].z;
        break;
      case opright: h = wrapadd(h, c.a); break;
      // Length 0 is w0, which repeats the last w: w1 with 50 moves by 50 and a following w0 by 50
      // more. x, y and z work alike.
      case opw: if (c.len) w = c.a; h = wrapadd(h, w); break;
      case opx: if (c.len) x = c.a; h = wrapadd(h, x); break;
      case opdown: v = wrapadd(v, c.a); break;
      case opy: if (c.len) y = c.a; v = wrapadd(v, y); break;
      case opz: if (c.len) z = c.a; v = wrapadd(v, z); break;
      case opfnt:
        boxes = boxesfor(c.a);
        font = findfontnum(c.a, true, dvi.fontrefs);
        if (!font) message("! no font selected");
        break;
      case opxxx: dviskip(c.a); break;
      default: break;
    }
  }
  dviseek(resume);
  dvi.in = oldin;

  // PostScript points per DVI unit; for TeX's usual num and den at mag 1000 about 0.0000152. The
  // conversion to double comes first, so the products cannot overflow an integer.
  double s = static_cast<double>(pg.num) * 72 / pg.den * drv.mag / 254000000;
  double inch = 72 / s, onept = 1 / s, page = 792 / s;
  // Turns y upwards on a page 792 points high, with the DVI origin one inch below its top. One of
  // the two inches is added back below: a boxtop of 0 gives 648, then 648 + 72 + 1 = 721.
  double topp = std::trunc(page - 2 * inch - dvi.boxtop);
  double bottomp = std::trunc(page - 2 * inch - dvi.boxbottom);
  // Each edge is moved out by one point and rounded to the nearest whole point.
  long left = floor32((dvi.boxleft + inch - onept) * s + 0.5);
  long bottom = floor32((bottomp + inch - onept) * s + 0.5);
  long right = floor32((dvi.boxright + inch + onept) * s + 0.5);
  long top = floor32((topp + inch + onept) * s + 0.5);
  // A page without marks still has its box inside out here and gets an empty one at 72 72.
  if (left >= right || top <= bottom) left = bottom = right = top = 72;
  char text[64];
  std::snprintf(text, sizeof text, "%ld %ld %ld %ld", left, bottom, right, top);
  return poolstring(text);
}
