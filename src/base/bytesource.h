// Byte sources: the one way every reader of outside bytes gets them.
//
// A source is either a file seen through a buffer (refilled in large
// blocks, seekable within the buffer without touching the file and outside
// it with a seek of the file) or bytes already in memory (a virtual
// character's packet, a stored glyph).  Every read is bounded by the data:
// a read past the end calls the source's failure routine.  A reader that
// stops the run there (a damaged font: "! Bad PK file %s: unexpected eof")
// gives its own fatal routine; a reader that goes on (an image that ends
// early) gives srccontinue and tests `ranout` after its reads, which then
// yield zero bytes.
//
// The byte readers below inline their fast path (the byte is in the buffer)
// and call out only to refill, so that a reader costs a compare and a load
// per byte.
#pragma once
#include <cstdint>
#include <cstdio>

struct bytesource;
// What a read past the end of the data does; `ranout` is already set when
// it is called.  A routine that returns lets the read yield zeros.
using srcfailure = void (*)(bytesource& source);

constexpr int32_t srcbuffersize = 65536;   // bytes read from a file at a time

struct bytesource {
  const uint8_t* next = nullptr;    // the next byte
  const uint8_t* end = nullptr;     // end of the bytes at hand
  const uint8_t* start = nullptr;   // first byte at hand (the buffer, or the memory)
  int64_t startpos = 0;             // position of *start in the data
  FILE* file = nullptr;             // null: the bytes are in memory
  uint8_t* buffer = nullptr;        // the file's buffer; kept from file to file
  bool ownsfile = false;            // srcclose closes the file
  bool ranout = false;              // a read ran past the end
  const char* name = "";            // the data's name, for the reader's messages
  srcfailure fail = nullptr;
};

// The failure routine of readers that go on: nothing but `ranout`.
void srccontinue(bytesource& source);

// A file from its current position on.  owns: srcclose closes it (a font
// library's file stays open for its next font).
void srcopenfile(bytesource& s, FILE* file, const char* name, srcfailure fail, bool owns = true);
// length bytes in memory (not copied: they must outlive the reading).
void srcopenmemory(bytesource& s, const uint8_t* bytes, int32_t length, const char* name,
                   srcfailure fail);
// Ends the reading (closing an owned file); the buffer is kept for the next file.
void srcclose(bytesource& s);
// srcclose and gives the buffer back: for the resets of the subsystems.
void srcfree(bytesource& s);

// Out-of-line parts: refilling, and the end of the data.
bool srcrefill(bytesource& s);
uint32_t srcendbyte(bytesource& s);
void srcranout(bytesource& s);

// One byte, unsigned; at the end of the data the failure routine, then 0.
inline uint32_t srcu1(bytesource& s) {
  if (s.next < s.end) [[likely]] return *s.next++;
  return srcendbyte(s);
}
inline int32_t srcs1(bytesource& s) {
  uint32_t c = srcu1(s);
  return c < 128 ? static_cast<int32_t>(c) : static_cast<int32_t>(c) - 256;
}

// Big-endian 2, 3 and 4 bytes, unsigned (4 bytes as the 32-bit pattern) and
// signed (the first byte carries the sign).
inline uint32_t srcu2(bytesource& s) {
  if (s.end - s.next >= 2) [[likely]] {
    uint32_t v = static_cast<uint32_t>(s.next[0]) << 8 | s.next[1];
    s.next += 2;
    return v;
  }
  uint32_t a = srcu1(s);
  return a << 8 | srcu1(s);
}
inline uint32_t srcu3(bytesource& s) {
  uint32_t a = srcu2(s);
  return a << 8 | srcu1(s);
}
inline uint32_t srcu4(bytesource& s) {
  if (s.end - s.next >= 4) [[likely]] {
    const uint8_t* p = s.next;
    s.next += 4;
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
  }
  uint32_t a = srcu2(s);
  return a << 16 | srcu2(s);
}
inline int32_t srcs2(bytesource& s) { return static_cast<int16_t>(static_cast<uint16_t>(srcu2(s))); }
inline int32_t srcs3(bytesource& s) {
  uint32_t v = srcu3(s);
  return static_cast<int32_t>(v << 8) >> 8;
}
inline int32_t srcs4(bytesource& s) { return static_cast<int32_t>(srcu4(s)); }

// Little-endian 2 and 4 bytes (image headers, segmented Type 1 fonts).
inline uint32_t srcle2(bytesource& s) {
  uint32_t a = srcu1(s);
  return a | srcu1(s) << 8;
}
inline uint32_t srcle4(bytesource& s) {
  uint32_t a = srcle2(s);
  return a | srcle2(s) << 16;
}

// Up to n bytes into buf; returns how many there were (no failure: a short
// block is how a reader learns the data's length).
int32_t srcread(bytesource& s, void* buf, int32_t n);
// Exactly n bytes into buf, or the failure routine (the rest zero-filled).
void srcblock(bytesource& s, void* buf, int32_t n);
// Drops n bytes, reading through them; past the end, the failure routine.
void srcskip(bytesource& s, int64_t n);
// True when no byte is left.
bool srceof(bytesource& s);
// The position of the next byte, counted from the start of the data (for a
// file, from the start of the file).
int64_t srctell(bytesource& s);
// Moves to a position; false when the file cannot seek there or the
// position lies outside the bytes in memory.
bool srcseek(bytesource& s, int64_t pos);
// A text line as fgets reads it: up to size - 1 bytes, ending after a line
// end ('\n', kept) or at the end of the data, then a terminator.  Returns
// the bytes stored; 0 at the end of the data.
int32_t srcline(bytesource& s, char* buf, int32_t size);
