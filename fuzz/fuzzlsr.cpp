// Fuzz target: the bytes are the ls-R file-name database of a search tree,
// read and looked up in memory and then through tree elements.
#include <cstdint>

#include "fuzzrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzdatabase(data, size);
  return 0;
}
