// Fuzz target: the bytes are the font map of a document whose fonts it may
// make resident, with their setup code and download files.
#include <cstdint>

#include "fuzzrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzfontmap(data, size);
  return 0;
}
