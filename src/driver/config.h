// Configuration files ("config.ps", "zarvo.ini", "config.<printer>").
#pragma once
#include <cstdint>

#include "base/bytesource.h"

constexpr int lastresortsize = 40;
constexpr int16_t lastresortend = 32000;

struct configstate {
  int16_t lastresort[lastresortsize] = {};   // ascending sizes, then 32000; empty: first entry 0
  const char* configmessage = nullptr;
  bool afterpaper = false;
  const char* fontmapname = "psfonts.map";
  bytesource file;                           // the configuration file being read
};
extern configstate cfg;
void resetconfig();

void readconfig(const char* name);
[[noreturn]] void configerror(const char* line);
