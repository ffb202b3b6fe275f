// Fuzz target: the bytes are a VF file, the virtual font set on a page; its
// packets are scanned and played with the fonts they name.
#include <cstdint>

#include "fuzzrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzvirtual(data, size);
  return 0;
}
