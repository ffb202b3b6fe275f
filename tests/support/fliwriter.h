// Writes font library (".fli") files for tests: a directory of sizes and
// fonts followed by each font's data, with hooks for corrupt files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct flifont {
  std::string name;
  std::vector<uint8_t> data;        // usually a PK file; stored after the directory
  int64_t offset = -1;              // written in place of the true offset when >= 0
};

struct flisize {
  int32_t resolution = 300 << 16;   // 16.16 dots per inch
  std::vector<flifont> fonts;
  int32_t count = -1;               // written in place of fonts.size() when >= 0
};

struct flidesc {
  std::string magic = "FLIB";
  uint8_t version[2] = {2, 0};
  std::vector<uint8_t> block;       // the skipped block after the header
  std::vector<flisize> sizes;
  int32_t nsizes = -1;              // written in place of sizes.size() when >= 0
  int32_t nfonts = -1;              // written in place of the real font count when >= 0
};

// The smallest data the library code accepts as PK: the preamble's first
// two bytes followed by a few filler bytes.
std::vector<uint8_t> pkstub();

std::vector<uint8_t> makefli(const flidesc& desc);
bool writefli(const std::string& path, const flidesc& desc);
// Any bytes, for libraries corrupted after makefli.
bool writeflibytes(const std::string& path, const std::vector<uint8_t>& bytes);
