// Fuzz target: the bytes are the configuration file config.ps of a
// one-page document's conversion (every key, paper lines, last-resort
// sizes, paths and font libraries named by the lines).
#include <cstdint>

#include "fuzzrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzconfiguration(data, size);
  return 0;
}
