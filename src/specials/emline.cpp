// em: line specials: the point table of the current page.
#include "specials/specials.h"

void clearempoints() {}
