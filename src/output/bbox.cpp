// Bounding box of a one-page encapsulated file.  Not computed yet: no box,
// so -E gives "We tried, but couldn't make it EPSF."
#include "output/output.h"

const char* computeepsfbox() { return nullptr; }
