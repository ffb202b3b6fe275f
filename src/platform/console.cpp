// The console: prompts on the console output, answers from its input.
#include "platform/platform.h"

bool consoleask(const char* prompt, char* buf, int size, FILE* out, FILE* in) {
  std::fputs(prompt, out);
  std::fflush(out);
  if (!std::fgets(buf, size, in)) {
    buf[0] = 0;
    return false;
  }
  return true;
}
