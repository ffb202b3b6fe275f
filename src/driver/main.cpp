#include "driver/driver.h"
#include "platform/platform.h"

// The signals that end a run remove its unfinished output file; harnesses
// that call zarvomain keep their own handlers.
int main(int argc, char** argv) {
  hostcatchsignals();
  return zarvomain(argc, argv);
}
