// Fuzz target: the bytes are a figure file, read as it is (a DOS EPS file
// when they begin with its header), decompressed as a gzip file, and
// compressed then decompressed, in a two-page document.
#include <cstdint>

#include "fuzzrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzfigure(data, size);
  return 0;
}
