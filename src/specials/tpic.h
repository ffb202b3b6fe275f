// tpic specials (drawPS.cpp): paths, arcs, splines and shading, and the
// number readers the em: family reads its numbers with too.
#pragma once
#include <cstdint>

// tpic: a path holds entries 1 to 599; entry 0 is never used.
constexpr int maxpathpoints = 600;

struct tpicstate {
  int32_t pathx[maxpathpoints] = {};   // milli-inches from the position at drawing time
  int32_t pathy[maxpathpoints] = {};
  int32_t pathlen = 0;
  int32_t penwidth = 2;                // pixels
  double shadegray = 0.5;              // PostScript gray of the next "sh"
  int16_t shadepending = 0;            // the next figure is filled first
};
extern tpicstate tpic;
void resettpic();

// m milli-inches in pixels at the given resolution, magnified, truncated.
int32_t milstopixels(int32_t m, int resolution);

// Numbers as the formats " %ld" and " %f" read them: white space, then the
// number; p moves past it.  False (p unchanged) when there is none.  A
// whole number beyond 32 bits stands for the nearest that fits.
bool scanlong(const char*& p, int32_t& v);
bool scanfloat(const char*& p, float& v);
