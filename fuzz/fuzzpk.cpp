// Fuzz target: the bytes are a PK font, loaded for a small DVI document
// that sets every character of it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzzrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzfont(data, size, true);
  return 0;
}
