// em: specials: lines between the current position and remembered points,
// or between numbered points of the page; messages; images (em:graph, in
// emgraph.cpp).  The point table lasts for one output page.
//
// Not interpreted yet: the em: specials are consumed without effect.
#include "specials/specials.h"

namespace {

// em: means something in the output pass only; in the first pass its text
// goes on to the keyword scan like any other.
const specialentry ementries[] = {
    {"em:", false, true, nullptr, emcommand},
    {nullptr, false, false, nullptr, nullptr},
};

// The points belong to output pages only.
void empagebegin(int emit) {
  if (emit) clearempoints();
}

}  // namespace

const specialfamily emspecials = {"em", ementries, empagebegin, nullptr};

// The whole text, "em:" and all; "graph" goes on to emimage.
void emcommand(char* /*text*/) {}

void clearempoints() {}
