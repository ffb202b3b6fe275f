// Compressed bitmap fonts (-Z).
#include "driver/driver.h"
#include "fonts/fonts.h"

void compressglyph(charrec* /*ch*/) {
  message("! compressed bitmap fonts (-Z) are not supported by this version");
}
