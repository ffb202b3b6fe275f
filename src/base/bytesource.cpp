// Byte sources: refilling the buffer, the end of the data, blocks, seeking
// and text lines.
#include "base/bytesource.h"

#include <cstdlib>
#include <cstring>

#include "base/base.h"

// As a source's fail handler, this lets reading go on past the end: ranout is set and the reader
// gets zeros instead of a fatal message.
void srccontinue(bytesource& /*source*/) {}

void srcopenfile(bytesource& s, FILE* file, const char* name, srcfailure fail, bool owns) {
  srcclose(s);
  s.file = file;
  s.ownsfile = owns;
  s.name = name ? name : "";
  s.fail = fail;
  s.ranout = false;
  // Positions count from the start of the file even when the stream is handed over partway; a
  // stream that can't tell its position counts from 0.
  long pos = file ? std::ftell(file) : -1;
  s.startpos = pos > 0 ? pos : 0;
  s.start = s.next = s.end = s.buffer;
}

// The bytes are not copied, so they must outlive the reading. A length of zero or less gives an
// empty source.
void srcopenmemory(bytesource& s, const uint8_t* bytes, int32_t length, const char* name,
                   srcfailure fail) {
  srcclose(s);
  s.name = name ? name : "";
  s.fail = fail;
  s.ranout = false;
  s.startpos = 0;
  s.start = s.next = bytes;
  s.end = bytes + (length > 0 ? length : 0);
}

void srcclose(bytesource& s) {
  if (s.file && s.ownsfile) std::fclose(s.file);
  s.file = nullptr;
  s.ownsfile = false;
  s.start = s.next = s.end = nullptr;
  s.startpos = 0;
}

// srcclose keeps the buffer for the next file opened on the same source; only this gives it back.
void srcfree(bytesource& s) {
  srcclose(s);
  std::free(s.buffer);
  s.buffer = nullptr;
}

bool srcrefill(bytesource& s) {
  if (s.next < s.end) return true;
  if (!s.file) return false;
  if (!s.buffer) {
    // Outside getmem: the buffer is the reader's, like a stream's own, and
    // is not part of the memory the program accounts for.
    s.buffer = static_cast<uint8_t*>(std::malloc(srcbuffersize));
    if (!s.buffer) message("! no memory");
    s.start = s.next = s.end = s.buffer;
  }
  // The old window's length must be added before the window is replaced: startpos 0 with 100 bytes
  // held becomes 100, the file offset of the next byte read.
  s.startpos += s.end - s.start;
  size_t n = std::fread(s.buffer, 1, srcbuffersize, s.file);
  s.start = s.next = s.buffer;
  s.end = s.buffer + n;
  return n > 0;
}

void srcranout(bytesource& s) {
  s.ranout = true;
  if (s.fail) {
    s.fail(s);
    return;
  }
  // A source read before any reader opened it.
  fatal("! unexpected end of %s", *s.name ? s.name : "input");
}

uint32_t srcendbyte(bytesource& s) {
  if (srcrefill(s)) return *s.next++;
  srcranout(s);
  return 0;
}

// A short count is the only sign of the end here; srcranout is not called.
int32_t srcread(bytesource& s, void* buf, int32_t n) {
  uint8_t* to = static_cast<uint8_t*>(buf);
  int32_t done = 0;
  while (done < n && srcrefill(s)) {
    int64_t k = s.end - s.next;
    if (k > n - done) k = n - done;
    std::memcpy(to + done, s.next, static_cast<size_t>(k));
    s.next += k;
    done += static_cast<int32_t>(k);
  }
  return done;
}

void srcblock(bytesource& s, void* buf, int32_t n) {
  if (n <= 0) return;
  int32_t got = srcread(s, buf, n);
  if (got < n) {
    // The missing tail is cleared before the handler runs, so a handler that returns leaves no
    // stale bytes in buf.
    std::memset(static_cast<uint8_t*>(buf) + got, 0, static_cast<size_t>(n - got));
    srcranout(s);
  }
}

void srcskip(bytesource& s, int64_t n) {
  while (n > 0) {
    if (!srcrefill(s)) {
      srcranout(s);
      return;
    }
    int64_t k = s.end - s.next;
    if (k > n) k = n;
    s.next += k;
    n -= k;
  }
}

bool srceof(bytesource& s) { return !srcrefill(s); }

int64_t srctell(bytesource& s) { return s.startpos + (s.next - s.start); }

bool srcseek(bytesource& s, int64_t pos) {
  // With startpos 100 and 50 bytes held, 120 just moves next to start + 20; 150 is also accepted
  // and leaves nothing unread, so the next read refills.
  if (pos >= s.startpos && pos <= s.startpos + (s.end - s.start)) {
    s.next = s.start + (pos - s.startpos);
    return true;
  }
  if (!s.file) return false;
  if (pos < 0 || pos > INT32_MAX || std::fseek(s.file, static_cast<long>(pos), SEEK_SET) != 0)
    return false;
  s.startpos = pos;
  // Emptying the window makes the next refill add 0 to startpos.
  s.start = s.next = s.end = s.buffer;
  return true;
}

// The newline is kept, and a longer line comes in pieces: with size 5, "abcdef\n" gives "abcd",
// then "ef\n". A return of 0 means the end when size is above 1.
int32_t srcline(bytesource& s, char* buf, int32_t size) {
  int32_t n = 0;
  while (n < size - 1 && srcrefill(s)) {
    // The line end, or the end of what fits, within the bytes at hand.
    int64_t room = size - 1 - n;
    int64_t avail = s.end - s.next;
    int64_t k = avail < room ? avail : room;
    const void* nl = std::memchr(s.next, '\n', static_cast<size_t>(k));
    if (nl) k = static_cast<const uint8_t*>(nl) - s.next + 1;
    std::memcpy(buf + n, s.next, static_cast<size_t>(k));
    s.next += k;
    n += static_cast<int32_t>(k);
    if (nl) break;
  }
  if (size > 0) buf[n] = 0;
  return n;
}
