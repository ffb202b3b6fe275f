#include "driver/driver.h"
#include "platform/platform.h"

// The signals that end a run remove its unfinished output file; harnesses
// that call zarvomain keep their own handlers.  Standard streams the run
// was started without are opened first, before any file takes their place.
int main(int argc, char** argv) {
  guardstandardstreams();
  hostcatchsignals();
  return zarvomain(argc, argv);
}
