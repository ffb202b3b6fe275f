// Colour specials and the page background: a stack of colours that spans
// pages, recorded at every page start in the first pass and restored there
// in the output pass.
//
// Not interpreted yet: the colour and background specials are consumed
// without effect, and a page starts with no colour to restore.
#include "specials/specials.h"

namespace {

// "color push <colour>", "color pop", "color <colour>"; emit is 0 in the
// first pass, 1 in the output pass.
void colorspecial(char* /*text*/, int /*emit*/) {}
void colorfirstpass(char* text, int /*scanning*/) { colorspecial(text, 0); }
void coloroutput(char* text) { colorspecial(text, 1); }
// "background <colour>": the first pass records it for the page.
void setpagebackground(char* /*text*/, int /*scanning*/) {}

const specialentry colorentries[] = {
    {"background", false, true, setpagebackground, ignorespecial},
    {"color", false, true, colorfirstpass, coloroutput},
    {nullptr, false, false, nullptr, nullptr},
};

}  // namespace

const specialfamily colorspecials = {"color", colorentries, startpagecolor, resetcolors};

void resetcolors() {}

void startpagecolor(int /*emit*/) {}
