// Fuzz target: the bytes are a font library (".fli") in which the fonts of
// a document are looked for: its directory, its sizes, and the PK data each
// entry points at.
#include <cstdint>

#include "fuzzrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzlibrary(data, size);
  return 0;
}
