// em: specials: lines between numbered points (emline.cpp) and em:graph
// images (emgraph.cpp), which emcommand hands the text after "graph" to.
#pragma once
#include <cstdint>

#include "base/bytesource.h"

void emcommand(char* text);
void clearempoints();
void emimage(char* text);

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
