// Fuzz target: the bytes are the console's input; the first line answers
// "Options: ", the rest the question whether to stop and make missing
// fonts.
#include <cstdint>

#include "fuzzrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzprompts(data, size);
  return 0;
}
