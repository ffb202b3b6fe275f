// The console: prompts on the console output, answers from its input.
#include "platform/platform.h"

#include "driver/driver.h"

bool consoleask(const char* prompt, char* buf, int size) {
  std::fputs(prompt, drv.conout);
  std::fflush(drv.conout);
  if (!std::fgets(buf, size, drv.conin)) {
    buf[0] = 0;
    return false;
  }
  return true;
}
