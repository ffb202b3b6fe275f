// Fuzz target: the bytes are special texts (separated by zero bytes) set on
// the pages of a small document, and also the document's figure file, so
// that every special family is reached in both passes, figures' comments
// included.
#include <cstdint>

#include "fuzzrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzspecials(data, size);
  return 0;
}
