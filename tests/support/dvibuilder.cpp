/*
 * Appends each command's opcode and operands to one byte vector in call order, without checking
 * that the sequence makes a valid document. Operands of variable length go through signedop or
 * unsignedop, which derive the opcode from the length. Along the way bop and fntdef record the
 * page chain and the font definitions, which post writes out again in the postamble. finish, str
 * and save call post first, so asking for the result also ends the document.
 */
#include "dvibuilder.h"

#include <fstream>

namespace {
// The limits are those of two's complement, so that sign extension by the reader gives v back: 127
// fits in one byte, but 128 would come back as -128 and so takes two, 00 80.
int signedlen(int32_t v) {
  if (v >= -128 && v <= 127) return 1;
  if (v >= -32768 && v <= 32767) return 2;
  if (v >= -8388608 && v <= 8388607) return 3;
  return 4;
}
int unsignedlen(uint32_t v) {
  if (v <= 0xff) return 1;
  if (v <= 0xffff) return 2;
  if (v <= 0xffffff) return 3;
  return 4;
}
}  // namespace

// The high byte goes first. Bytes above the low n are dropped, which is why a negative value cast
// to unsigned still comes out right in a short form: -2 in one byte is fe.
void dvibuilder::be(uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// base is the opcode of the one-byte form, and the longer forms follow it directly. right(300)
// needs two bytes, so it writes 143 + 1 = 144, then 01 2c.
void dvibuilder::signedop(uint8_t base, int32_t v) {
  int n = signedlen(v);
  bytes.push_back(static_cast<uint8_t>(base + n - 1));
  be(static_cast<uint32_t>(v), n);
}

void dvibuilder::unsignedop(uint8_t base, uint32_t v) {
  int n = unsignedlen(v);
  bytes.push_back(static_cast<uint8_t>(base + n - 1));
  be(v, n);
}

void dvibuilder::pre(int32_t num, int32_t den, int32_t mag, const std::string& comment) {
  bytes.push_back(247);
  bytes.push_back(2);
  be(static_cast<uint32_t>(num), 4);
  be(static_cast<uint32_t>(den), 4);
  be(static_cast<uint32_t>(mag), 4);
  // The length has a single byte to go into, so a longer comment is cut to 255.
  size_t n = comment.size() > 255 ? 255 : comment.size();
  bytes.push_back(static_cast<uint8_t>(n));
  bytes.insert(bytes.end(), comment.begin(), comment.begin() + static_cast<long>(n));
}

void dvibuilder::bop(int32_t c0, int32_t c1) {
  // Taken before the opcode is appended, because the next page's back pointer must name the bop
  // byte itself. The first page gets -1, the initial lastbop.
  int32_t here = pos();
  bytes.push_back(139);
  be(static_cast<uint32_t>(c0), 4);
  be(static_cast<uint32_t>(c1), 4);
  for (int i = 2; i < 10; ++i) be(0, 4);
  be(static_cast<uint32_t>(lastbop), 4);
  lastbop = here;
  ++pages;
  depth = 0;
}

void dvibuilder::eop() { bytes.push_back(140); }

void dvibuilder::setchar(int c) {
  // Codes 0 to 127 are their own opcodes; setchar(200) writes 128, 200. A negative code turns into
  // a large unsigned value and takes the four-byte form.
  if (c >= 0 && c < 128)
    bytes.push_back(static_cast<uint8_t>(c));
  else
    unsignedop(128, static_cast<uint32_t>(c));
}

void dvibuilder::putchar(int c) { unsignedop(133, static_cast<uint32_t>(c)); }

void dvibuilder::setrule(int32_t a, int32_t b) {
  bytes.push_back(132);
  be(static_cast<uint32_t>(a), 4);
  be(static_cast<uint32_t>(b), 4);
}

void dvibuilder::putrule(int32_t a, int32_t b) {
  bytes.push_back(137);
  be(static_cast<uint32_t>(a), 4);
  be(static_cast<uint32_t>(b), 4);
}

void dvibuilder::right(int32_t b) { signedop(143, b); }
void dvibuilder::w(int32_t b) { signedop(148, b); }
void dvibuilder::w0() { bytes.push_back(147); }
void dvibuilder::x(int32_t b) { signedop(153, b); }
void dvibuilder::x0() { bytes.push_back(152); }
void dvibuilder::down(int32_t a) { signedop(157, a); }
void dvibuilder::y(int32_t a) { signedop(162, a); }
void dvibuilder::y0() { bytes.push_back(161); }
void dvibuilder::z(int32_t a) { signedop(167, a); }
void dvibuilder::z0() { bytes.push_back(166); }

void dvibuilder::push() {
  bytes.push_back(141);
  if (++depth > maxdepth) maxdepth = depth;
}

void dvibuilder::pop() {
  bytes.push_back(142);
  --depth;
}

void dvibuilder::nop() { bytes.push_back(138); }

void dvibuilder::fnt(int32_t k) {
  // Fonts 0 to 63 have opcodes 171 to 234 with no operand; font 64 writes 235, 64.
  if (k >= 0 && k < 64)
    bytes.push_back(static_cast<uint8_t>(171 + k));
  else
    unsignedop(235, static_cast<uint32_t>(k));
}

void dvibuilder::fntdef(int32_t k, uint32_t checksum, int32_t s, int32_t d,
                        const std::string& name, const std::string& area) {
  size_t start = bytes.size();
  unsignedop(243, static_cast<uint32_t>(k));
  be(checksum, 4);
  be(static_cast<uint32_t>(s), 4);
  be(static_cast<uint32_t>(d), 4);
  bytes.push_back(static_cast<uint8_t>(area.size()));
  bytes.push_back(static_cast<uint8_t>(name.size()));
  bytes.insert(bytes.end(), area.begin(), area.end());
  bytes.insert(bytes.end(), name.begin(), name.end());
  // The finished bytes are copied so that the postamble repeats the definition exactly. Once post
  // has run there is no postamble left to fill, so nothing more is recorded.
  if (!posted) fontdefs.emplace_back(bytes.begin() + static_cast<long>(start), bytes.end());
}

void dvibuilder::special(const std::string& text) {
  // Lengths from 256 up go straight to the four-byte form; 240 and 241 are passed over.
  if (text.size() <= 255) {
    bytes.push_back(239);
    bytes.push_back(static_cast<uint8_t>(text.size()));
  } else {
    bytes.push_back(242);
    be(static_cast<uint32_t>(text.size()), 4);
  }
  bytes.insert(bytes.end(), text.begin(), text.end());
}

void dvibuilder::raw(std::initializer_list<uint8_t> b) { bytes.insert(bytes.end(), b); }

void dvibuilder::post(int32_t maxv, int32_t maxh, uint16_t maxstack) {
  // A second call does nothing, so the arguments of an explicit post survive the argumentless one
  // made by finish, str or save.
  if (posted) return;
  posted = true;
  postpos = pos();
  int32_t num = 25400000, den = 473628672, mag = 1000;
  // The scaling is read back from the preamble so that both ends agree. Its numbers stand at
  // offsets 2, 6 and 10, and 15 bytes is a preamble with an empty comment. Without one at the
  // start, the defaults above are used.
  if (bytes.size() >= 15 && bytes[0] == 247) {
    auto get = [&](size_t at) {
      return static_cast<int32_t>(static_cast<uint32_t>(bytes[at]) << 24 |
                                  static_cast<uint32_t>(bytes[at + 1]) << 16 |
                                  static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3]);
    };
    num = get(2);
    den = get(6);
    mag = get(10);
  }
  bytes.push_back(248);
  be(static_cast<uint32_t>(lastbop), 4);
  be(static_cast<uint32_t>(num), 4);
  be(static_cast<uint32_t>(den), 4);
  be(static_cast<uint32_t>(mag), 4);
  be(static_cast<uint32_t>(maxv), 4);
  be(static_cast<uint32_t>(maxh), 4);
  be(maxstack, 2);
  be(static_cast<uint32_t>(pages), 2);
  for (auto& def : fontdefs) bytes.insert(bytes.end(), def.begin(), def.end());
  bytes.push_back(249);
  be(static_cast<uint32_t>(postpos), 4);
  bytes.push_back(2);
  // At least four filler bytes, then as many as bring the total to a multiple of four: 100 bytes
  // get 4, 101 get 7 and end at 108.
  int fill = 4 + static_cast<int>((4 - bytes.size() % 4) % 4);
  for (int i = 0; i < fill; ++i) bytes.push_back(223);
}

std::vector<uint8_t> dvibuilder::finish() {
  post();
  return bytes;
}

std::string dvibuilder::str() {
  post();
  return std::string(bytes.begin(), bytes.end());
}

bool dvibuilder::save(const std::string& path) {
  post();
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}
