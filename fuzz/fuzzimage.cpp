// Fuzz target: the bytes are a picture file, read by each of the em:graph
// readers in turn (as a PCX, an MSP and a BMP file) in a one-page document.
#include <cstdint>

#include "fuzzrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzpicture(data, size);
  return 0;
}
