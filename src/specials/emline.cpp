// em: specials: lines between the current position and a remembered point
// (moveto, lineto), or between numbered points of the page (point, line),
// the line width, messages, and pictures (graph, in emgraph.cpp).  Output
// pass only; positions are device pixels.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/arith.h"
#include "base/base.h"
#include "output/output.h"
#include "output/page.h"
#include "specials/em.h"
#include "specials/specials.h"
#include "specials/tpic.h"

emstate em;

void resetem() {
  em = emstate{};
  resetimages();
}

namespace {

struct emunit {
  const char* name;
  float divisor;   // units per inch
};

// In the order they are tried.  The didot point and the cicero are those of
// the dimension reader: 1157 didot points are 1238 TeX points.
const emunit emunittable[] = {
    {"pt", 72.27f},
    {"pc", 6.0225f},
    {"in", 1.0f},
    {"bp", 72.0f},
    {"cm", 2.54f},
    {"mm", 25.4f},
    {"dd", static_cast<float>(72.27 * 65536 / 70124)},
    {"cc", static_cast<float>(72.27 * 65536 / 841489)},
    {"sp", 4736286.5f},
};

bool iswhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

const char* skipwhite(const char* p) {
  while (iswhite(*p)) ++p;
  return p;
}

int32_t slot(int16_t n) { return ((n % empointslots) + empointslots) % empointslots; }

void storeempoint(int16_t n, int32_t h, int32_t v) {
  em.pointsused = true;
  int32_t start = slot(n), i = start;
  while (em.points[i].number != 0 && em.points[i].number != n) {
    i = (i + 1) % empointslots;
    if (i == start) fatal("!Too many em: special points");
  }
  em.points[i] = {n, h, v};
}

const empoint& findempoint(int16_t n) {
  if (em.pointsused) {
    int32_t start = slot(n), i = start;
    do {
      if (em.points[i].number == 0) break;
      if (em.points[i].number == n) return em.points[i];
      i = (i + 1) % empointslots;
    } while (i != start);
  }
  fatal("!em: point %d not defined", n);
}

// A point number, optionally followed by one of the letters h, v, p (how
// the line's end is to be cut, which a plain stroke ignores), white space
// and one comma.
const char* pointnumber(const char* p, int16_t& n) {
  int32_t v = 0;
  scanlong(p, v);
  n = narrow16(v);
  if (*p && std::strchr("hvp", *p)) ++p;
  p = skipwhite(p);
  if (*p == ',') ++p;
  return p;
}

void linewidth(const char* p) {
  float value = -1.0f;
  char unit[3] = "";
  scanwidth(skipwhite(p), value, unit);
  float w = emwidth(value, unit);
  if (w == -1.0f) {
    warnspecial("Unknown em: special width");
    return;
  }
  char token[64];
  std::snprintf(token, sizeof token, "%.1f setlinewidth", w);
  emittoken(token);
  if (drv.debugmask & 1) std::fprintf(drv.err, "em special: Linewidth set to %.1f dots\n", w);
}

void lineto() {
  if (drv.debugmask & 1)
    std::fprintf(drv.err, "em special: lineto %ld,%ld\n", static_cast<long>(pg.hpixel),
                 static_cast<long>(pg.vpixel));
  emittoken("np");
  emitinteger(em.currenth);
  emitinteger(em.currentv);
  emittoken("a");
  emitinteger(pg.hpixel);
  emitinteger(pg.vpixel);
  emittoken("li");
  emittoken("st");
  em.currenth = pg.hpixel;
  em.currentv = pg.vpixel;
}

void point(const char* p) {
  if (!em.points) {
    em.points = static_cast<empoint*>(
        getmemas(empointslots * empointbytes, empointslots * sizeof(empoint)));
    clearempoints();
  }
  int32_t v = 0;
  p = skipwhite(p);
  scanlong(p, v);
  int16_t n = narrow16(v);
  storeempoint(n, pg.hpixel, pg.vpixel);
  if (drv.debugmask & 1)
    std::fprintf(drv.err, "em special: Point %d is %ld,%ld\n", n, static_cast<long>(pg.hpixel),
                 static_cast<long>(pg.vpixel));
}

void line(const char* p) {
  int16_t from, to;
  p = pointnumber(skipwhite(p), from);
  p = pointnumber(skipwhite(p), to);
  float value = -1.0f;
  char unit[3] = "";
  scanwidth(p, value, unit);
  float w = emwidth(value, unit);
  if (drv.debugmask & 1)
    std::fprintf(drv.err, "em special: Line from point %d to point %d\n", from, to);
  emittoken("np");
  if (w != -1.0f) {
    if (drv.debugmask & 1)
      std::fprintf(drv.err, "em special: Linewidth temporarily set to %.1f dots\n", w);
    // The present width stays on the stack for the "setlinewidth" after the line.
    emittoken("currentlinewidth");
    char token[64];
    std::snprintf(token, sizeof token, "%.1f setlinewidth", w);
    emittoken(token);
  }
  const empoint& a = findempoint(from);
  emitinteger(a.h);
  emitinteger(a.v);
  emittoken("a");
  const empoint& b = findempoint(to);
  emitinteger(b.h);
  emitinteger(b.v);
  emittoken("li");
  emittoken("st");
  if (w != -1.0f) emittoken("setlinewidth");
}

// The output pass draws; in the first pass the text goes on to the keyword
// scan, as every text that is not a first-pass special does, and so brings
// special.pro, where the drawing procedures are.
const specialentry ementries[] = {
    {"em:", false, true, nullptr, emcommand},
    {nullptr, false, false, nullptr, nullptr},
};

// The points belong to output pages only.
void empagebegin(int emit, int32_t /*pagepos*/) {
  if (emit) clearempoints();
}

}  // namespace

const specialfamily emspecials = {"em", ementries, empagebegin, resetem};

float emwidth(float value, const char* unit) {
  for (const emunit& u : emunittable)
    if (std::strcmp(unit, u.name) == 0) return static_cast<float>(drv.hres) * value / u.divisor;
  return -1.0f;
}

int scanwidth(const char* text, float& value, char unit[3]) {
  const char* p = text;
  if (!scanfloat(p, value)) return 0;
  p = skipwhite(p);
  int k = 0;
  while (k < 2 && *p && !iswhite(*p)) unit[k++] = *p++;
  if (k == 0) return 1;
  unit[k] = 0;
  return 2;
}

// The whole text, "em:" and all.
void emcommand(char* text) {
  syncposition();
  const char* p = skipwhite(text + 3);
  auto word = [&p](const char* w) {
    size_t n = std::strlen(w);
    if (std::strncmp(p, w, n) != 0) return false;
    p += n;
    return true;
  };
  if (word("linewidth")) {
    linewidth(p);
  } else if (word("moveto")) {
    if (drv.debugmask & 1)
      std::fprintf(drv.err, "em special: moveto %ld,%ld\n", static_cast<long>(pg.hpixel),
                   static_cast<long>(pg.vpixel));
    em.currenth = pg.hpixel;
    em.currentv = pg.vpixel;
  } else if (word("lineto")) {
    lineto();
  } else if (word("point")) {
    point(p);
  } else if (word("line")) {
    line(p);
  } else if (word("message")) {
    std::fprintf(drv.err, "em message: %s\n", p);
  } else if (word("graph")) {
    emimage(const_cast<char*>(p));
  } else {
    static const char format[] = "Unknown em: command (%s) in \\special will be ignored";
    std::vector<char> warning(std::strlen(text) + sizeof format);
    std::snprintf(warning.data(), warning.size(), format, text);
    warnspecial(warning.data());
  }
}

void clearempoints() {
  if (em.points && em.pointsused)
    for (int32_t i = 0; i < empointslots; ++i) em.points[i].number = 0;
  em.pointsused = false;
}
