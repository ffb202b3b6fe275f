// Writes PK fonts for tests, from bitmaps drawn as text rows ('*' or 'X'
// black, anything else white).  The pieces (preamble, one character packet,
// one raster) are available on their own so that a test can assemble a
// corrupt file byte by byte.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class pkform { automatic, shortform, extshort, longform };
enum class pkencoding { automatic, bitmap, runlength };

struct pkglyph {
  int32_t code = 0;                 // long form: any 32-bit value
  int32_t tfm = 0;                  // fix-word width
  int32_t dx = 0;                   // escapement in 1/65536 pixel
  int32_t dy = 0;
  std::vector<std::string> rows;    // h rows of w pixels
  int32_t hoff = 0, voff = 0;
  pkform form = pkform::automatic;
  pkencoding encoding = pkencoding::automatic;
  int dynf = -1;                    // run-length: forced dyn_f (0..13), -1 chooses the best
  bool repeats = true;              // run-length: use repeat counts for equal rows
  // Raw overrides for corrupt packets.
  int32_t w = -1, h = -1;           // written in place of the bitmap's size
  std::optional<int32_t> pl;        // written in place of the true packet length
  bool rawraster = false;           // use `raster`, `rawdynf` and `rawblack` as given
  std::vector<uint8_t> raster;
  int rawdynf = 14;
  bool rawblack = false;
};

struct pkdesc {
  std::string comment = "zarvo test font";
  int32_t designsize = 10 << 20;    // fix-word
  uint32_t checksum = 0;
  int32_t hppp = 0, vppp = 0;
  std::vector<pkglyph> glyphs;
  std::vector<uint8_t> trailer;     // bytes after the postamble byte
};

// The encoded raster of a glyph: the bytes, the dyn_f (14 for a bitmap) and
// whether the first run is black.
struct pkraster {
  std::vector<uint8_t> bytes;
  int dynf = 14;
  bool black = false;
};
pkraster encoderaster(const pkglyph& g);

std::vector<uint8_t> pkpreamble(const pkdesc& desc);
// One character packet, from the flag byte to the end of the raster.
std::vector<uint8_t> pkpacket(const pkglyph& g);
// Preamble, the packets, the postamble byte and the trailer.
std::vector<uint8_t> makepk(const pkdesc& desc);
bool writepk(const std::string& path, const pkdesc& desc);
bool writebytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The packed number n (n >= 1) in nybbles, as the run-length code writes it.
std::vector<int> packednumber(int32_t n, int dynf);
// Nybbles packed two to a byte, high half first; an odd count is padded with 0.
std::vector<uint8_t> nybblebytes(const std::vector<int>& nybbles);

// An unpacked bitmap (rows of 2 * ceil(w / 16) bytes) as text rows of
// '*' and '.'.
std::vector<std::string> bitmaprows(const uint8_t* buf, int w, int h);
