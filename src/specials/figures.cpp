// Figures: the fonts and memory that an included PostScript figure
// declares in its leading comments (first pass), figures passed through a
// converter command, and the definitions of the figures' fonts in the
// setup.  Reached through keyword specials (psfile=, ifffile=, tekfile=).
//
// Not built yet: no figure is scanned, so no figure declares fonts.
#include "specials/specials.h"

void scanfigurecomments(const char* /*name*/) {}

void convertfigure(const char* /*converter*/, const char* /*name*/) {}

void emitfigurefonts() {}
