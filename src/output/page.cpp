// The page state the DVI layer writes and the floors below it read.
#include "output/page.h"

pagestate pg;

void resetpage() { pg = pagestate{}; }
