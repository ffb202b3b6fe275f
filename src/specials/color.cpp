// Colour state across pages.  No colour special is interpreted yet, so a
// page starts with no colour to restore.
#include "specials/specials.h"

void resetcolors() {}

void startpagecolor(int /*emit*/) {}
