// Configuration files ("config.ps", "zarvo.ini", "config.<printer>").
#pragma once
#include <cstdint>

#include "base/bytesource.h"

struct configstate {
  const char* configmessage = nullptr;
  bool afterpaper = false;
  bytesource file;                           // the configuration file being read
};
extern configstate cfg;
void resetconfig();

void readconfig(const char* name);
[[noreturn]] void configerror(const char* line);
