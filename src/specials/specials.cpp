// Special dispatch.  The special families (literal PostScript, figures,
// tpic, colour, em:) plug in here; until they do, a special's bytes are
// consumed without effect.
#include "specials/specials.h"

#include "dvi/dvi.h"

specialstate spc;

void resetspecials() { spc = specialstate{}; }

void predospecial(int32_t length, int /*scanning*/) { dviskip(length); }

void dospecial(int32_t length) { dviskip(length); }

void emitliteralheaders() {}

void emitfigurefonts() {}
