// Virtual fonts.  VF files are not read yet: no font is virtual.
#include "fonts/fonts.h"

int readvffont(fontrec* /*font*/) { return 0; }
