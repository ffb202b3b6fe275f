// Writes small TFM files for tests: the header, char_info and width table,
// with the remaining tables empty.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct tfmdesc {
  uint32_t checksum = 0;
  int32_t designsize = 10 << 20;       // fix-word
  int bc = 0, ec = -1;
  std::vector<int32_t> widths;         // fix-words, one per code bc..ec
  // Heights and depths (fix-words) per code bc..ec, and the slant (the first
  // parameter): without them every height and depth is 0 and there are no
  // parameters.  At most 15 distinct non-zero heights and depths.
  std::vector<int32_t> heights, depths;
  bool hasslant = false;
  int32_t slant = 0;
};

// A valid TFM file (lf, lh = 2, ...).  Equal widths (heights, depths) share
// one table entry; a width of 0 gives the char_info word 0 (the code is
// absent).
std::vector<uint8_t> maketfm(const tfmdesc& desc);
bool writetfm(const std::string& path, const tfmdesc& desc);
