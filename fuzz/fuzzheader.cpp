// Fuzz target: the bytes are a prologue copied into the document, as text
// or (from a first byte of 128) as a segmented Type 1 font file, its memory
// read from its "%%VMusage:" comment.
#include <cstdint>

#include "fuzzrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzheader(data, size);
  return 0;
}
