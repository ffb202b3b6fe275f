// em:graph: PCX, MSP and BMP bitmap images, reduced to one bit per pixel
// and written as a PostScript image at the current position.  emcommand
// (emline.cpp) hands over the text after "graph", since "em:" may be
// followed by blanks before the command word.
//
// Not built yet: nothing is written.
#include "specials/specials.h"

void emimage(char* /*text*/) {}
