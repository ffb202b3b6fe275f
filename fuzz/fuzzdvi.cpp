// Fuzz target: the bytes are a DVI file converted with the full program.
// The fonts are the sample's (rm-lmr10, rm-lmri10, rm-lmbx10); others take
// the missing-font path.  Exercised: the DVI reader, the planner, the page
// scanner, the interpreter, font loading and download; in a second run the
// prescan of -a, the bounding box of -E (a one-page file) and the glyph
// compression of -Z.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzzrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzconvert(data, size, ".dvi", {"-q", "-M", "-o", "/dev/null"});
  fuzzconvert(data, size, ".dvi", {"-q", "-M", "-a", "-E", "-Z", "-o", "/dev/null"});
  return 0;
}
