// Writes virtual fonts (VF files) for tests: the preamble, the local font
// definitions and the character packets, each also on its own so that a
// test can assemble a damaged file piece by piece.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct vflocal {
  uint32_t number = 0;
  uint32_t checksum = 0;
  int32_t scale = 1 << 20;           // fix-word, relative to the virtual font's size
  int32_t designsize = 10 << 20;     // fix-word
  std::string name{};
  std::string area{};
  int bytes = 0;                     // of the number (fnt_def1..4); 0 chooses the fewest
};

struct vfchar {
  int32_t code = 0;                  // long form: any 32-bit value
  int32_t tfm = 0;                   // fix-word width
  std::vector<uint8_t> dvi{};        // the packet's DVI commands
  bool longform = false;             // long_char even where a short packet would do
  std::optional<int32_t> pl{};       // long form: written in place of the true length
};

struct vfdesc {
  std::string comment = "zarvo test vf";
  uint32_t checksum = 0;
  int32_t designsize = 10 << 20;     // fix-word
  std::vector<vflocal> fonts;
  std::vector<vfchar> chars;
  bool postamble = true;             // the post byte (and padding) after the packets
};

std::vector<uint8_t> vfpreamble(const vfdesc& desc);
std::vector<uint8_t> vffontdef(const vflocal& font);
// One packet: short (pl 0..241, code 0..255, width 0..2^24 - 1) unless
// longform is set or the values need the long one.
std::vector<uint8_t> vfpacket(const vfchar& ch);
// Preamble, font definitions, packets and (with postamble) the post byte
// padded with post bytes to a multiple of four, as VF files end.
std::vector<uint8_t> makevf(const vfdesc& desc);
bool writevf(const std::string& path, const vfdesc& desc);
