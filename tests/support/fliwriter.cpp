/*
 * Builds a font library image in memory and writes it to disk. makefli measures the whole
 * directory first, then writes the size and font entries while gathering the font data, which goes
 * in after the directory in the same order. A negative override field means the true value; any
 * other is written as given and leaves the rest of the layout unchanged.
 */
#include "fliwriter.h"

#include <cstdio>

namespace {

void put(std::vector<uint8_t>& out, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; i--) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> pkstub() { return {247, 89, 0, 0, 0, 0}; }

std::vector<uint8_t> makefli(const flidesc& desc) {
  std::vector<uint8_t> dir;
  for (char c : desc.magic) dir.push_back(static_cast<uint8_t>(c));
  dir.push_back(desc.version[0]);
  dir.push_back(desc.version[1]);
  put(dir, 0, 2);
  size_t total = 0;
  for (const flisize& s : desc.sizes) total += s.fonts.size();
  put(dir, desc.nsizes >= 0 ? desc.nsizes : desc.sizes.size(), 2);
  put(dir, desc.nfonts >= 0 ? desc.nfonts : total, 2);
  put(dir, desc.block.size(), 2);
  dir.insert(dir.end(), desc.block.begin(), desc.block.end());

  // The directory's length does not depend on the offsets, so the data can
  // be placed right after it.
  size_t dirlen = dir.size();
  for (const flisize& s : desc.sizes) {
    // These sums must match the fields written below, or the offsets shift: 2 + 2 + 4 bytes for a
    // size, 4 + 4 + 1 and the name for a font.
    dirlen += 8;
    for (const flifont& f : s.fonts) dirlen += 9 + f.name.size();
  }
  std::vector<uint8_t> data;
  for (const flisize& s : desc.sizes) {
    put(dir, 0, 2);
    put(dir, s.count >= 0 ? s.count : s.fonts.size(), 2);
    put(dir, static_cast<uint32_t>(s.resolution), 4);
    for (const flifont& f : s.fonts) {
      put(dir, 0, 4);
      // Computed before this font's data is added: with a directory of 40 bytes and a first font
      // of 6, the offsets are 40 and 46. Data under an overridden offset is still stored, so later
      // fonts keep true offsets.
      uint64_t offset = f.offset >= 0 ? static_cast<uint64_t>(f.offset) : dirlen + data.size();
      put(dir, offset, 4);
      dir.push_back(static_cast<uint8_t>(f.name.size()));
      for (char c : f.name) dir.push_back(static_cast<uint8_t>(c));
      data.insert(data.end(), f.data.begin(), f.data.end());
    }
  }
  dir.insert(dir.end(), data.begin(), data.end());
  return dir;
}

bool writeflibytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; its result counts
  // because buffered bytes may fail only then.
  return std::fclose(f) == 0 && ok;
}

bool writefli(const std::string& path, const flidesc& desc) { return writeflibytes(path, makefli(desc)); }
