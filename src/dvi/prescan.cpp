// The memory-conserving prescan (-a).
//
// Not built yet: this plug-in point makes the run behave exactly as without
// -a.  It turns conservemem off, so that the PK loader keeps every raster
// (every character counts as used), and leaves the DVI stream at the start
// of the file with prescanning clear, as the real pass will.
#include "driver/driver.h"
#include "dvi/dvi.h"

void markpass() {
  drv.conservemem = false;
  dvi.prescanning = false;
  dviseek(0);
}
