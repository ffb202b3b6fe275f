/*
 * Builds VF bytes in memory: makevf joins the preamble, the font definitions and the packets, then
 * adds the post bytes, and writevf saves the result through writebytes. Multi-byte numbers pass
 * through put, and the forced lengths and sizes are written as given.
 */
#include "vfwriter.h"

#include "pkwriter.h"

namespace {

// Writes the low n bytes, highest first, and drops the rest; 0x1234 with n = 2 gives 0x12, 0x34.
void put(std::vector<uint8_t>& out, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

std::vector<uint8_t> vfpreamble(const vfdesc& desc) {
  std::vector<uint8_t> out{247, 202, uint8_t(desc.comment.size())};
  out.insert(out.end(), desc.comment.begin(), desc.comment.end());
  put(out, desc.checksum, 4);
  put(out, uint32_t(desc.designsize), 4);
  return out;
}

std::vector<uint8_t> vffontdef(const vflocal& font) {
  int k = font.bytes;
  // The opcode is 242 plus the byte count, so font 256 takes two bytes and starts with 244.
  if (k == 0) k = font.number < 0x100 ? 1 : font.number < 0x10000 ? 2 : font.number < 0x1000000 ? 3 : 4;
  std::vector<uint8_t> out{uint8_t(242 + k)};
  put(out, font.number, k);
  put(out, font.checksum, 4);
  put(out, uint32_t(font.scale), 4);
  put(out, uint32_t(font.designsize), 4);
  out.push_back(uint8_t(font.area.size()));
  out.push_back(uint8_t(font.name.size()));
  out.insert(out.end(), font.area.begin(), font.area.end());
  out.insert(out.end(), font.name.begin(), font.name.end());
  return out;
}

std::vector<uint8_t> vfpacket(const vfchar& ch) {
  size_t n = ch.dvi.size();
  // A short packet begins with its length, and 242 marks the long form, so 241 is the longest.
  bool fitsshort = n <= 241 && ch.code >= 0 && ch.code <= 255 && ch.tfm >= 0 && ch.tfm < (1 << 24);
  std::vector<uint8_t> out;
  // A forced length selects the long form too. The length counts only the DVI bytes, not the code
  // or width.
  if (ch.longform || ch.pl || !fitsshort) {
    out.push_back(242);
    put(out, uint32_t(ch.pl.value_or(int32_t(n))), 4);
    put(out, uint32_t(ch.code), 4);
    put(out, uint32_t(ch.tfm), 4);
  } else {
    out.push_back(uint8_t(n));
    out.push_back(uint8_t(ch.code));
    put(out, uint32_t(ch.tfm), 3);
  }
  append(out, ch.dvi);
  return out;
}

std::vector<uint8_t> makevf(const vfdesc& desc) {
  std::vector<uint8_t> out = vfpreamble(desc);
  for (const vflocal& f : desc.fonts) append(out, vffontdef(f));
  for (const vfchar& c : desc.chars) append(out, vfpacket(c));
  // One post byte is written even when the size is already a multiple of four, so 8 bytes grow to
  // 12.
  if (desc.postamble) {
    out.push_back(248);
    while (out.size() % 4) out.push_back(248);
  }
  return out;
}

bool writevf(const std::string& path, const vfdesc& desc) { return writebytes(path, makevf(desc)); }
