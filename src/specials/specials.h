// Specials: dispatch, figures, tpic, colour, em: lines and images.
#pragma once
#include <cstdint>

struct specialstate {
  bool needfinclude = false;   // fonts of included figures ("finclude.pro")
  bool needspecial = false;    // "special.pro"
  bool needcolor = false;      // "color.pro"
};
extern specialstate spc;
void resetspecials();

void predospecial(int32_t length, int scanning);
void dospecial(int32_t length);
void emitliteralheaders();
void emitfigurefonts();

// Colour
void resetcolors();
void startpagecolor(int emit);

// em: lines
void clearempoints();
