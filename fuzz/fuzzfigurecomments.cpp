// Fuzz target: the bytes are an encapsulated figure whose leading comments
// (%*Font:, %%VMusage:) are read while pages are planned, and which is
// copied into the pages.
#include <cstdint>

#include "fuzzrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzfigurecomments(data, size);
  return 0;
}
