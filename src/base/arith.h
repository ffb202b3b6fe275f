// Arithmetic helpers shared by every subsystem: 32-bit sums and products
// that wrap as the printer-side and file-format arithmetic does (without
// the undefined behaviour of signed overflow), truncation of a double to
// 32 bits, and big-endian decoding of bytes already in memory.
#pragma once
#include <cstdint>

inline int32_t wrapadd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapsub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapmul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// A 16-bit field keeps the low 16 bits of a value, as its arithmetic does.
inline int16_t narrow16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The integer part of x as 32 bits.  A value out of range has no defined
// conversion, so it saturates; NaN gives 0.
inline int32_t toint32(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// floor(t) as 32 bits, saturating as toint32 does.  For values in range
// this is exactly floor, computed without the library call.
inline int32_t floor32(double t) {
  // Pixel positions are nearly always positive: truncation is the floor.
  if (t >= 0.0 && t < 2147483647.0) [[likely]] return static_cast<int32_t>(t);
  if (!(t > -2147483648.0 && t < 2147483647.0)) return toint32(t);
  int32_t i = static_cast<int32_t>(t);
  return static_cast<double>(i) > t ? i - 1 : i;
}

// floor(x + 0.5) as 32 bits: the nearest integer, halves rounded up.
inline int32_t nearest(double x) { return floor32(x + 0.5); }

// n bytes (1 to 4) high byte first.
inline uint32_t bigendian(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}
