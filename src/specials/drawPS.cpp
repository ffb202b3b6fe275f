// tpic drawing specials: pen size, paths of points, dashed and dotted
// lines, splines, arcs and shading, all in milli-inches.
//
// Not interpreted yet: the tpic specials are consumed without effect.
#include "specials/specials.h"

namespace {

// The commands, each given what follows its name as the dispatch hands it:
// from the space after a two-letter name on, or for "sp " and "sh " after
// it (the whole texts "sp" and "sh" give the empty rest).
void tpicpen(char* /*rest*/) {}
void tpicpoint(char* /*rest*/) {}
void flushpath(int /*invisible*/) {}
void tpicdash(char* /*rest*/, int /*dotted*/) {}
void tpicspline(char* /*rest*/) {}
void tpicarc(char* /*rest*/, int /*invisible*/) {}
void tpicshade(char* /*rest*/) {}
void tpicwhite() {}
void tpicblack() {}
void tpictexture(char* /*rest*/) {}

void pn(char* text) { tpicpen(text + 2); }
void pa(char* text) { tpicpoint(text + 2); }
void fp(char*) { flushpath(0); }
void ip(char*) { flushpath(1); }
void da(char* text) { tpicdash(text + 2, 0); }
void dt(char* text) { tpicdash(text + 2, 1); }
void sp(char* text) { tpicspline(text + (text[2] ? 3 : 2)); }
void ar(char* text) { tpicarc(text + 2, 0); }
void ia(char* text) { tpicarc(text + 2, 1); }
void sh(char* text) { tpicshade(text + (text[2] ? 3 : 2)); }
void wh(char*) { tpicwhite(); }
void bk(char*) { tpicblack(); }
void tx(char* text) { tpictexture(text + 3); }

// Output pass only: in the first pass their texts go on to the keyword scan.
const specialentry tpicentries[] = {
    {"pn ", false, true, nullptr, pn},  {"pa ", false, true, nullptr, pa},
    {"fp", true, true, nullptr, fp},    {"ip", true, true, nullptr, ip},
    {"da ", false, true, nullptr, da},  {"dt ", false, true, nullptr, dt},
    {"sp", true, true, nullptr, sp},    {"sp ", false, true, nullptr, sp},
    {"ar ", false, true, nullptr, ar},  {"ia ", false, true, nullptr, ia},
    {"sh", true, true, nullptr, sh},    {"sh ", false, true, nullptr, sh},
    {"wh", true, true, nullptr, wh},    {"bk", true, true, nullptr, bk},
    {"tx ", false, true, nullptr, tx},  {nullptr, false, false, nullptr, nullptr},
};

}  // namespace

const specialfamily tpicspecials = {"tpic", tpicentries, nullptr, nullptr};
