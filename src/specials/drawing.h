// The drawing families' state: tpic paths and shading (drawPS.cpp), the em:
// current point and numbered points (emline.cpp), and the buffers of the
// em:graph picture readers (emgraph.cpp).
#pragma once
#include <cstdint>

#include "base/bytesource.h"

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

// em: numbered points: an open-addressed table, cleared at every output
// page, allocated at the first point of the run.
constexpr int32_t empointslots = 1613;
constexpr int32_t empointbytes = 10;   // what one slot is charged (number, h, v)

struct empoint {
  int16_t number;   // 0: the slot is empty
  int32_t h, v;
};

struct emstate {
  int32_t currenth = 0, currentv = 0;   // moveto/lineto; lasts the whole run
  empoint* points = nullptr;
  bool pointsused = false;              // a point was stored since the last clearing
};
extern emstate em;
void resetem();

// A width with a unit ("0.4pt", "1mm", ...) in horizontal dots, or -1.0
// when the unit is missing or unknown.
float emwidth(float value, const char* unit);
// Reads what the format "%f%2s" reads (a number, then up to two characters
// that are not white space) from text; returns the items read, 0 to 2.
int scanwidth(const char* text, float& value, char unit[3]);

// em:graph pictures.
constexpr int maxpicturename = 79;       // the name as the special gives it
constexpr int32_t maxrowbytes = 4096;    // one row of a plane, of the output, of a BMP
constexpr int32_t maxbmprowbits = 32767;
constexpr int maxpcxplanes = 4;
constexpr int32_t maxmsprows = 65535;    // a 16-bit height

struct imagestate {
  bytesource src;
  uint8_t red[256] = {}, green[256] = {}, blue[256] = {};
  uint8_t planes[maxpcxplanes][maxrowbytes] = {};
  uint8_t row[maxrowbytes] = {};          // the output row, 1 for white
  uint16_t msprows[maxmsprows] = {};      // an MSP version 2 file's row table
};
extern imagestate img;
void resetimages();
