// tpic drawing specials: pen size, paths of points, dashed and dotted
// lines, splines, arcs and shading, all in milli-inches from the current
// position with y downward.  Each command is written out at once, in the
// output pass, as calls of special.pro's drawing procedures (pixels, y
// downward, angles in degrees).
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/arith.h"
#include "base/base.h"
#include "output/output.h"
#include "output/page.h"
#include "specials/em.h"
#include "specials/specials.h"
#include "specials/tpic.h"

tpicstate tpic;

void resettpic() { tpic = tpicstate{}; }

int32_t milstopixels(int32_t m, int resolution) {
  return toint32(static_cast<double>(m) * drv.mag * resolution / 1000000.0);
}

bool scanlong(const char*& p, int32_t& v) {
  char* end;
  long long n = std::strtoll(p, &end, 10);
  if (end == p) return false;
  // A number beyond 32 bits stands for the nearest that fits.
  v = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n);
  p = end;
  return true;
}

bool scanfloat(const char*& p, float& v) {
  char* end;
  float f = std::strtof(p, &end);
  if (end == p) return false;
  v = f;
  p = end;
  return true;
}

namespace {

// A path point's pixel position, from the position of the drawing command.
int32_t pointh(int i) { return wrapadd(pg.hpixel, milstopixels(tpic.pathx[i], drv.hres)); }
int32_t pointv(int i) { return wrapadd(pg.vpixel, milstopixels(tpic.pathy[i], drv.vres)); }

void emitpoint(int i, const char* op) {
  emitinteger(pointh(i));
  emitinteger(pointv(i));
  emittoken(op);
}

void tracepoint(int i) {
  std::fprintf(drv.err, "flushpath(%ld): hh=%ld, vv=%ld, x=%ld, y=%ld, xPS=%ld, yPS=%ld\n",
               static_cast<long>(i), static_cast<long>(pg.hpixel), static_cast<long>(pg.vpixel),
               static_cast<long>(tpic.pathx[i]), static_cast<long>(tpic.pathy[i]),
               static_cast<long>(pointh(i)), static_cast<long>(pointv(i)));
}

bool pathclosed() {
  int n = tpic.pathlen;
  return tpic.pathx[n] == tpic.pathx[1] && tpic.pathy[n] == tpic.pathy[1];
}

void tpicpen(const char* rest) {
  int32_t w;
  if (!scanlong(rest, w)) {
    message("Illegal .ps command format");
    return;
  }
  tpic.penwidth = milstopixels(w, drv.hres);
  emitinteger(tpic.penwidth);
  emittoken("setlinewidth");
}

void tpicpoint(const char* rest) {
  ++tpic.pathlen;
  if (tpic.pathlen >= maxpathpoints) fatal("! Too many points");
  int32_t x, y;
  if (!scanlong(rest, x) || !scanlong(rest, y)) fatal("! Malformed path expression");
  tpic.pathx[tpic.pathlen] = x;
  tpic.pathy[tpic.pathlen] = y;
}

void flushpath(int invisible) {
  int n = tpic.pathlen;
  if (n < 2) {
    message("Path less than 2 points - ignored");
    tpic.pathlen = 0;
    return;
  }
  if (drv.debugmask & 1) tracepoint(1);
  if (tpic.shadepending) {
    emittoken("np");
    emitpoint(1, "a");
    for (int i = 2; i < n; ++i) {
      if (drv.debugmask & 1) tracepoint(i);
      emitpoint(i, "li");
    }
    if (pathclosed()) {
      emittoken("closepath");
    } else {
      emitpoint(n, "li");
      emittoken("closepath");
      message("Attempt to fill a non-closed path");
      std::fprintf(drv.err, "\tfirst point: x=%ld, y=%ld; last point: x=%ld, y=%ld\n",
                   static_cast<long>(tpic.pathx[1]), static_cast<long>(tpic.pathy[1]),
                   static_cast<long>(tpic.pathx[n]), static_cast<long>(tpic.pathy[n]));
    }
    emittoken("fil");
    tpic.shadepending = 0;
    emittoken("0 setgray");
  }
  if (!invisible) {
    emittoken("np");
    emitpoint(1, "a");
    for (int i = 2; i < n; ++i) emitpoint(i, "li");
    // A closed path repeats no point: its corner at the start is joined.
    if (pathclosed())
      emittoken("closepath");
    else
      emitpoint(n, "li");
    emittoken("st");
  }
  tpic.pathlen = 0;
}

// Each segment is stroked on its own with a pattern that fits it: a dashed
// segment gets an odd number of dash lengths, so that it begins and ends
// with a dash.
void dashedsegments(int dotted, float length) {
  int16_t d = narrow16(milstopixels(narrow16(toint32(length)), drv.hres));
  if (d == 0) d = 1;
  if (tpic.pathlen < 2) {
    message("Path less than 2 points - ignored");
    tpic.pathlen = 0;
    return;
  }
  emittoken("np");
  for (int i = 2; i <= tpic.pathlen; ++i) {
    double dx = wrapsub(pointh(i), pointh(i - 1));
    double dy = wrapsub(pointv(i), pointv(i - 1));
    float l = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    if (dotted) l -= static_cast<float>(tpic.penwidth);
    int32_t n = toint32(l / d + 0.5f);
    if (n > 2 && n % 2 == 0 && !dotted) {
      if (std::fabs(d - l / (n - 1)) < std::fabs(d - l / (n + 1)))
        --n;
      else
        ++n;
    } else if (n < 1) {
      n = 1;
    }
    float s = l / static_cast<float>(n);
    if (!(s > 0)) s = 1.0f;
    emittoken("[");
    if (dotted) {
      emitinteger(tpic.penwidth);
      emitreal(std::fabs(s - static_cast<float>(tpic.penwidth)));
    } else {
      emitreal(s);
    }
    emittoken("]");
    emitinteger(0);
    emittoken("setdash");
    emitpoint(i - 1, "a");
    emitpoint(i, "li");
    emittoken("st");
  }
  emittoken("[] 0 setdash");
  tpic.pathlen = 0;
}

void tpicdash(const char* rest, int dotted) {
  float length;
  if (!scanfloat(rest, length)) {
    message("Illegal format for dotted/dashed line");
    return;
  }
  if (!(length > 0)) {
    message("Length of dash/dot cannot be negative");
    return;
  }
  length *= 1000.0f;
  // Fills a pending shade and otherwise only empties the path.
  int32_t n = tpic.pathlen;
  flushpath(1);
  tpic.pathlen = n;
  dashedsegments(dotted, length);
  emittoken("[] 0 setdash");
}

// The path as quadratic curves from the middle of one segment to the middle
// of the next, each with the shared point as its control point, written in
// cubic form relative to the curve's start.
void tpicspline(const char* rest) {
  bool dashed = *rest != 0;
  if (dashed) {
    float value;
    if (!scanfloat(rest, value)) {
      message("Illegal format for dotted/dashed spline");
      return;
    }
    int16_t a = narrow16(toint32(value * 1000.0));
    if (a != 0) {
      // A pattern of nothing but zeros is an error in PostScript that would
      // end the job: a length below one pixel counts as one pixel.
      int32_t m = milstopixels(a > 0 ? a : -a, drv.hres);
      emittoken("[");
      if (a > 0) {
        emitinteger(m == 0 ? 1 : m);
      } else {
        int64_t gap = std::llabs(static_cast<int64_t>(m) - tpic.penwidth);
        if (gap == 0 && tpic.penwidth == 0) gap = 1;
        emitinteger(tpic.penwidth);
        emitinteger(gap > INT32_MAX ? INT32_MAX : static_cast<int32_t>(gap));
      }
      emittoken("]");
      emitinteger(0);
      emittoken("setdash");
    }
  }
  int n = tpic.pathlen;
  if (n < 2) {
    message("Spline less than two points - ignored");
    return;
  }
  emittoken("np");
  emitpoint(1, "a");
  emitinteger(milstopixels(wrapsub(tpic.pathx[2], tpic.pathx[1]) / 2, drv.hres));
  emitinteger(milstopixels(wrapsub(tpic.pathy[2], tpic.pathy[1]) / 2, drv.vres));
  emittoken("rl");
  for (int i = 2; i < n; ++i) {
    int32_t dh1 = milstopixels(wrapsub(tpic.pathx[i], tpic.pathx[i - 1]), drv.hres);
    int32_t dv1 = milstopixels(wrapsub(tpic.pathy[i], tpic.pathy[i - 1]), drv.vres);
    int32_t dh2 = milstopixels(wrapsub(tpic.pathx[i + 1], tpic.pathx[i]), drv.hres);
    int32_t dv2 = milstopixels(wrapsub(tpic.pathy[i + 1], tpic.pathy[i]), drv.vres);
    emitinteger(dh1 / 3);
    emitinteger(dv1 / 3);
    emitinteger(wrapadd(wrapmul(3, dh1), dh2) / 6);
    emitinteger(wrapadd(wrapmul(3, dv1), dv2) / 6);
    emitinteger(wrapadd(dh1, dh2) / 2);
    emitinteger(wrapadd(dv1, dv2) / 2);
    emittoken("rc");
  }
  emitpoint(n, "li");
  emittoken("st");
  tpic.pathlen = 0;
  if (dashed) emittoken("[] 0 setdash");
}

void tpicarc(const char* rest, int invisible) {
  int32_t cx, cy, rx, ry;
  float a1, a2;
  if (!scanlong(rest, cx) || !scanlong(rest, cy) || !scanlong(rest, rx) ||
      !scanlong(rest, ry) || !scanfloat(rest, a1) || !scanfloat(rest, a2)) {
    message("Illegal arc specification");
    return;
  }
  float d1 = 360.0f * a1 / 6.28318530716f;
  float d2 = 360.0f * a2 / 6.28318530716f;
  int32_t x = wrapadd(pg.hpixel, milstopixels(cx, drv.hres));
  int32_t y = wrapadd(pg.vpixel, milstopixels(cy, drv.vres));
  if (tpic.shadepending) {
    emittoken("np");
    emitinteger(x);
    emitinteger(y);
    emitinteger(milstopixels(rx, drv.hres));
    bool circle = rx == ry && drv.vres == drv.hres;
    if (!circle) emitinteger(milstopixels(ry, drv.hres));
    emitreal(d1);
    emitreal(d2);
    emittoken(circle ? "arc" : "ellipse");
    emittoken("fil");
    tpic.shadepending = 0;
    emittoken("0 setgray");
  }
  if (invisible) return;
  emittoken("np");
  if (d1 != d2) {
    emitinteger(x);
    emitinteger(y);
    emitinteger(milstopixels(rx, drv.hres));
    if (rx != ry) emitinteger(milstopixels(ry, drv.hres));
    emitreal(d1);
    emitreal(d2);
    emittoken(rx == ry ? "arc" : "ellipse");
  } else {
    // No arc to draw: a dot at the point of the ellipse at that angle.
    double t = (static_cast<double>(a1) + a2) / 2;
    int32_t px = toint32(cx + rx * std::cos(t));
    int32_t py = toint32(cy + ry * std::sin(t));
    int32_t ph = wrapadd(pg.hpixel, milstopixels(px, drv.hres));
    int32_t pv = wrapadd(pg.vpixel, milstopixels(py, drv.vres));
    emitinteger(ph);
    emitinteger(pv);
    emittoken("a");
    emitinteger(wrapadd(ph, 1));
    emitinteger(wrapadd(pv, 1));
    emittoken("li");
  }
  emittoken("st");
}

void tpicshade(const char* rest) {
  if (*rest) {
    float level;
    if (!scanfloat(rest, level))
      message("Illegal format for shade level");
    else if (level < 0 || level > 1)
      message("Invalid shade level");
    else
      tpic.shadegray = 1 - level;
  }
  tpic.shadepending = 1;
  char token[48];
  std::snprintf(token, sizeof token, "%1.3f setgray", tpic.shadegray);
  emittoken(token);
}

void tpicwhite() {
  tpic.shadepending = 1;
  emittoken("1 setgray");
}

void tpicblack() {
  tpic.shadepending = 1;
  emittoken("0 setgray");
}

// The gray of a texture is the share of its bits that are 0; it reaches the
// output with the next "sh" without a level.
void tpictexture(const char* rest) {
  int32_t ones = 0, bits = 0;
  for (const char* p = rest; *p; ++p) {
    int v;
    if (*p >= '0' && *p <= '9')
      v = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      v = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F')
      v = *p - 'A' + 10;
    else {
      if (*p != ' ') message("Invalid character in .tx pattern");
      continue;
    }
    ones += __builtin_popcount(static_cast<unsigned>(v));
    bits += 4;
  }
  // A pattern without a digit has no bits to count: the gray stays.
  if (bits > 0) tpic.shadegray = 1 - static_cast<double>(ones) / bits;
  tpic.shadepending = 1;
}

// The dispatch hands the whole text; each command gets what follows its
// name: from the space after a two-letter name on, or for "sp " and "sh "
// after it (the whole texts "sp" and "sh" give the empty rest).
void pn(char* text) { tpicpen(text + 2); }
void pa(char* text) { tpicpoint(text + 2); }
void fp(char*) { flushpath(0); }
void ip(char*) { flushpath(1); }
void da(char* text) { tpicdash(text + 2, 0); }
void dt(char* text) { tpicdash(text + 2, 1); }
void sp(char* text) { tpicspline(text + (text[2] ? 3 : 2)); }
void ar(char* text) { tpicarc(text + 2, 0); }
void ia(char* text) { tpicarc(text + 2, 1); }
void sh(char* text) { tpicshade(text + (text[2] ? 3 : 2)); }
void wh(char*) { tpicwhite(); }
void bk(char*) { tpicblack(); }
void tx(char* text) { tpictexture(text + 3); }

// The output pass draws; in the first pass the text goes on to the keyword
// scan, as every text that is not a first-pass special does, and so brings
// special.pro, where the drawing procedures are.
const specialentry tpicentries[] = {
    {"pn ", false, true, nullptr, pn},  {"pa ", false, true, nullptr, pa},
    {"fp", true, true, nullptr, fp},    {"ip", true, true, nullptr, ip},
    {"da ", false, true, nullptr, da},  {"dt ", false, true, nullptr, dt},
    {"sp", true, true, nullptr, sp},    {"sp ", false, true, nullptr, sp},
    {"ar ", false, true, nullptr, ar},  {"ia ", false, true, nullptr, ia},
    {"sh", true, true, nullptr, sh},    {"sh ", false, true, nullptr, sh},
    {"wh", true, true, nullptr, wh},    {"bk", true, true, nullptr, bk},
    {"tx ", false, true, nullptr, tx},  {nullptr, false, false, nullptr, nullptr},
};

}  // namespace

const specialfamily tpicspecials = {"tpic", tpicentries, nullptr, resettpic};

