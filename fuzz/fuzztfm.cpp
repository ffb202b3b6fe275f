// Fuzz target: the bytes are a TFM file, the only file of a font set on a
// page (its characters print blank with the file's widths).
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzzrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzfont(data, size, false);
  return 0;
}
