// Output primitives: token separation, line breaking, PostScript strings,
// the current-point shadow that turns moves into one-letter commands, and
// the copying of header files, figure files and segmented Type 1 fonts.
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/arith.h"
#include "base/base.h"
#include "base/paths.h"
#include "fonts/type1.h"
#include "output/output.h"
#include "output/page.h"

outstate out;

void resetoutput() {
  // A document open across the reset keeps its stream, with what was
  // buffered for it written.
  FILE* open = out.outnext ? drv.outfile : nullptr;
  if (open) outflush();
  std::free(out.outbuffer);
  srcfree(out.copy);
  srcfree(out.headerscan);
  out = outstate{};
  if (open) outopen(open);
}

namespace {

const char hexdigits[] = "0123456789ABCDEF";

void newline() {
  outchar('\n');
  out.outcolumn = 0;
}

// The shared separation rule of tokens and commands: a token that needs a
// separating space starts a new line from column 58 on, and one that would
// not fit (the caller's test, breakline) always does.
inline void separate(bool breakline) {
  if (!breakline) {
    if (out.afterdelim) return;
    if (out.outcolumn < 58) {
      outchar(' ');
      out.outcolumn++;
      return;
    }
  }
  newline();
  out.afterdelim = true;
}

// flushstring and emitcommand, inline for the position synchronisation
// that writes them between most words of a page.
// The string and its parentheses, written in one piece through the block
// writer when the buffer is nearly full.
void writestringblock(int32_t n) {
  char text[maxpending + 2];
  text[0] = '(';
  std::memcpy(text + 1, out.pendingtext, static_cast<size_t>(n));
  text[n + 1] = ')';
  outblock(text, n + 2);
}

inline void writestring() {
  if (out.outcolumn + out.pendinglen >= 76) newline();
  int32_t n = out.pendinglen;
  if (out.outend - out.outnext > static_cast<int32_t>(sizeof out.pendingtext) + 1) [[likely]] {
    out.outnext = putpendingstring(out.outnext, n);
  } else {
    writestringblock(n);
  }
  out.outcolumn = static_cast<int16_t>(out.outcolumn + n + 2);
  out.afterdelim = true;
  out.pendinglen = 0;
}

inline void writecommand(char letter) {
  separate(out.outcolumn + 2 > 78);
  outchar(letter);
  out.outcolumn++;
  out.afterdelim = false;
}

void showpending() {
  if (out.pendinglen > 0) {
    writestring();
    writecommand('p');
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The output buffer

namespace {

// The first failed write is the one whose reason the end of the document
// reports.
void writefailure() {
  if (!out.writefailed) out.writeerrno = errno;
  out.writefailed = true;
}

// Writes the buffered bytes to the file.  A failure is remembered for the
// end of the document, which reports it.
void writebuffer() {
  size_t n = static_cast<size_t>(out.outnext - out.outbuffer);
  if (n > 0 && std::fwrite(out.outbuffer, 1, n, drv.outfile) != n) writefailure();
  out.outnext = out.outbuffer;
}

}  // namespace

void outopen(FILE* file) {
  drv.outfile = file;
  out.writefailed = false;
  out.writeerrno = 0;
  if (!file) {
    out.outnext = out.outend = nullptr;
    return;
  }
  if (!out.outbuffer) {
    // The buffer stands where the stream's own would; it is not part of the
    // memory the program accounts for.
    out.outbuffer = static_cast<char*>(std::malloc(outbuffersize));
    if (!out.outbuffer) message("! no memory");
  }
  out.outnext = out.outbuffer;
  out.outend = out.outbuffer + outbuffersize;
}

void outflush() {
  if (!drv.outfile || !out.outnext) return;
  writebuffer();
  if (std::fflush(drv.outfile) != 0) writefailure();
}

bool outclose() {
  outflush();
  bool ok = !out.writefailed && drv.outfile && !std::ferror(drv.outfile);
  drv.outfile = nullptr;
  out.outnext = out.outend = nullptr;
  return ok;
}

void outspill(int c) {
  if (!out.outnext) return;   // no document open
  writebuffer();
  *out.outnext++ = static_cast<char>(c);
}

void outblockspill(const char* bytes, int32_t n) {
  if (!out.outnext || n <= 0) return;
  if (n > out.outend - out.outnext) {
    writebuffer();
    if (n >= outbuffersize) {
      if (std::fwrite(bytes, 1, static_cast<size_t>(n), drv.outfile) != static_cast<size_t>(n))
        out.writefailed = true;
      return;
    }
  }
  std::memcpy(out.outnext, bytes, static_cast<size_t>(n));
  out.outnext += n;
}

void outprintf(const char* format, ...) {
  if (!out.outnext) return;
  char text[1024];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof text) {
    outblock(text, n);
    return;
  }
  // A long text (a name from the command line): formatted again in full.
  char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (!big) message("! no memory");
  va_start(ap, format);
  std::vsnprintf(big, static_cast<size_t>(n) + 1, format, ap);
  va_end(ap);
  outblock(big, n);
  std::free(big);
}

namespace {

void emittokenn(const char* text, int32_t n) {
  showpending();
  separate(out.outcolumn + n >= 78);
  outblock(text, n);
  out.outcolumn = static_cast<int16_t>(out.outcolumn + n);
  out.afterdelim = false;
}

// The digits of 00 to 99, two by two.
struct digitpairs {
  char pair[200];
  constexpr digitpairs() : pair{} {
    for (int i = 0; i < 100; ++i) {
      pair[2 * i] = static_cast<char>('0' + i / 10);
      pair[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr digitpairs digitpairs100;

// The characters of n as "%ld" writes it.  The digits are counted without
// a branch, from the bits the magnitude has (a number of b bits has at
// least (b * 1233) >> 12 digits besides the first, and one more when it
// reaches the next power of ten).
inline int32_t integerlength(int32_t n) {
  static constexpr uint32_t powers[10] = {1,      10,      100,      1000,      10000,
                                          100000, 1000000, 10000000, 100000000, 1000000000};
  // m | 1 for 0, which has one digit, as 1 has; no other number of digits
  // changes, the powers of ten being even.
  uint32_t m = (n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n)) | 1;
  int32_t t = ((32 - std::countl_zero(m)) * 1233) >> 12;
  int32_t digits = t + (m >= powers[t]);
  return digits + (n < 0);
}

// n as "%ld" writes it, its len characters (integerlength) into to.  The
// digits are written from the last one back, two per division, since every
// position and move of the page text is written this way.
inline void writeinteger(int32_t n, int32_t len, char* to) {
  uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  to[0] = '-';
  char* p = to + len;
  while (m >= 100) {
    uint32_t r = m % 100;
    m /= 100;
    p -= 2;
    p[0] = digitpairs100.pair[2 * r];
    p[1] = digitpairs100.pair[2 * r + 1];
  }
  if (m >= 10) {
    p[-2] = digitpairs100.pair[2 * m];
    p[-1] = digitpairs100.pair[2 * m + 1];
  } else {
    p[-1] = static_cast<char>('0' + m);
  }
}

}  // namespace

void emittoken(const char* text) { emittokenn(text, static_cast<int32_t>(std::strlen(text))); }

void emitcommand(char letter) { writecommand(letter); }

void emitinteger(int32_t n) {
  int32_t len = integerlength(n);
  showpending();
  separate(out.outcolumn + len >= 78);
  if (out.outend - out.outnext >= len) [[likely]] {
    // Straight into the output buffer.
    writeinteger(n, len, out.outnext);
    out.outnext += len;
  } else {
    char buf[12];
    writeinteger(n, len, buf);
    outblock(buf, len);
  }
  out.outcolumn = static_cast<int16_t>(out.outcolumn + len);
  out.afterdelim = false;
}

void emitreal(double x) {
  // Reduced to single precision first, as the drawing code computes in it.
  // The cast of an out-of-range double is undefined, so clamp to infinity.
  float f;
  if (x != x)
    f = static_cast<float>(x);
  else if (x > 3.4028234663852886e38)
    f = __builtin_inff();
  else if (x < -3.4028234663852886e38)
    f = -__builtin_inff();
  else
    f = static_cast<float>(x);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(f));
  emittoken(buf);
}

void emithex(const uint8_t* bytes, int32_t count) {
  while (count > 0) {
    if (out.outcolumn > 76) newline();
    int32_t k = (78 - out.outcolumn) / 2;
    if (k > count) k = count;
    out.outcolumn = static_cast<int16_t>(out.outcolumn + 2 * k);
    for (int32_t i = 0; i < k; i++) {
      outchar(hexdigits[bytes[i] >> 4]);
      outchar(hexdigits[bytes[i] & 15]);
    }
    bytes += k;
    count -= k;
  }
}

void emitrawchar(int c) {
  if (out.outcolumn >= 78) newline();
  outchar(c);
  out.outcolumn++;
  out.afterdelim = true;
}

void addstringchar(int code) {
  code &= 255;
  if (out.pendinglen > 72) showpending();
  char* p = out.pendingtext + out.pendinglen;
  if (code < 32 || code == '%' || code >= 127) {
    p[0] = '\\';
    p[1] = static_cast<char>('0' + (code >> 6));
    p[2] = static_cast<char>('0' + ((code >> 3) & 7));
    p[3] = static_cast<char>('0' + (code & 7));
    out.pendinglen += 4;
  } else if (code == '(' || code == ')' || code == '\\') {
    p[0] = '\\';
    p[1] = static_cast<char>(code);
    out.pendinglen += 2;
  } else {
    p[0] = static_cast<char>(code);
    out.pendinglen += 1;
  }
}

void flushstring() { writestring(); }

void endline() {
  if (out.outcolumn != 0) newline();
  out.afterdelim = true;
}

namespace {
const char labelchars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
}  // namespace

void fontlabel(int n, char* buffer) {
  int i = n > 0 ? n - 1 : 0;
  buffer[0] = static_cast<char>(70 + i / 62);
  buffer[1] = labelchars[i % 62];
  buffer[2] = 0;
}

void emitfontselect(int n) {
  showpending();
  char label[8] = {};
  fontlabel(n, label);
  int32_t len = 0;
  while (len < 7 && label[len]) ++len;
  emittokenn(label, len);
}

void forgetstate() {
  // The remembered "b" distance goes too: until the next "b" the letters
  // "c" to "k" are not used, so that code after literal PostScript depends
  // on nothing the PostScript side did before it.
  out.lastmove = 0;
  out.pshpos = nopos;
  out.psvpos = nopos;
  out.lastrulew = nopos;
  out.lastruleh = nopos;
  out.currentpsfont = -1;
}

void syncposition() {
  int32_t h = pg.hpixel, v = pg.vpixel;
  char letter;
  if (out.psvpos != v) {
    if (out.pendinglen > 0) {
      writestring();
      emitinteger(h);
      emitinteger(v);
      letter = 'y';
    } else if (out.pshpos != h) {
      emitinteger(h);
      emitinteger(v);
      letter = 'a';
    } else {
      emitinteger(wrapsub(v, out.psvpos));
      letter = 'x';
    }
    out.psvpos = v;
  } else if (out.pshpos != h) {
    int32_t d = wrapsub(h, out.pshpos);
    if (out.pendinglen > 0) {
      writestring();
      int32_t e = wrapsub(d, out.lastmove);
      if (d > -5 && d < 5) {
        letter = static_cast<char>('p' + d);
      } else if (e > -5 && e < 5) {
        letter = static_cast<char>('g' + e);
        out.lastmove = d;
      } else {
        emitinteger(d);
        letter = 'b';
        out.lastmove = d;
      }
    } else {
      emitinteger(d);
      letter = 'w';
    }
  } else {
    return;   // the point stands where it should
  }
  writecommand(letter);
  out.pshpos = h;
}

void emitrule(int32_t w, int32_t ht) {
  emitinteger(pg.hpixel);
  emitinteger(pg.vpixel);
  if (w == out.lastrulew && ht == out.lastruleh) {
    emitcommand('V');
  } else {
    emitinteger(w);
    emitinteger(ht);
    emitcommand('v');
    out.lastrulew = w;
    out.lastruleh = ht;
  }
}

void emitchar(int16_t psnum, int code, int32_t escapement) {
  if (emitwordchar(pg.hpixel, pg.vpixel, psnum, code, escapement)) return;
  // Where the PostScript point already stands, syncposition writes nothing.
  if (out.psvpos != pg.vpixel || out.pshpos != pg.hpixel) syncposition();
  if (psnum != out.currentpsfont) {
    emitfontselect(psnum);
    out.currentpsfont = psnum;
  }
  if (out.pendinglen <= 72 && plainstringchars.plain[code & 255]) {
    // addstringchar's commonest case: a character that stands for itself.
    out.pendingtext[out.pendinglen++] = static_cast<char>(code);
  } else {
    addstringchar(code);
  }
  out.pshpos = wrapadd(pg.hpixel, escapement);
}

namespace {

// Progress: "<name>" on the diagnostics stream, sharing the page column.
void showfilename(const char* name) {
  int32_t n = static_cast<int32_t>(std::strlen(name));
  progressroom(n);
  progress(n + 2, "<%s>", name);
}

// The next byte, or -1 at the end of the file.
int nextbyte(bytesource& s) {
  if (s.next < s.end || srcrefill(s)) return *s.next++;
  return -1;
}

// Drops a line feed that follows a carriage return: a DOS line end (CR LF)
// is one line end, as the DOS text mode delivers it; a lone CR counts as one
// too.
void droplinefeed(bytesource& s) {
  if (!srceof(s) && *s.next == '\n') ++s.next;
}

// A segmented (MS-DOS) Type 1 font file, positioned just after the marker
// byte of its first segment header.  Its reads go on past the end of the
// file (the source's failure routine returns) and the copy tests `ranout`.
void copysegments(bytesource& s) {
  for (;;) {
    int type = nextbyte(s);
    if (type == 3) return;
    if (type < 0) {
      message("premature EOF in MS-DOS font file");
      return;
    }
    if (type == 1 || type == 2) {
      s.ranout = false;
      uint32_t length = srcle4(s);
      if (s.ranout) {
        message("premature EOF in MS-DOS font file");
        return;
      }
      if (type == 2) outchar('\n');
      int digits = 0;
      for (uint32_t i = 0; i < length; i++) {
        int c = nextbyte(s);
        if (c < 0) {
          message("premature EOF in MS-DOS font file");
          return;
        }
        if (type == 1) {
          outchar(c == '\r' ? '\n' : c);
        } else {
          // The line end comes before the next pair, so that a full last
          // line is not followed by an empty one.
          if (digits >= 76) {
            outchar('\n');
            digits = 0;
          }
          outchar(hexdigits[c >> 4]);
          outchar(hexdigits[c & 15]);
          digits += 2;
        }
      }
    } else {
      message("saw type other than 1, 2, or 3 in MS-DOS font file");
    }
    // The end segment (type 3) ends the file: a file that stops before it
    // is cut short, and the font program it holds is incomplete.
    int c = nextbyte(s);
    if (c < 0) {
      message("premature EOF in MS-DOS font file");
      return;
    }
    if (c != 128) {
      message("saw non-MSDOS header in MSDOS font file");
      return;
    }
  }
}

// Plain text from its first byte c on; returns the last character written
// ('\n' when none).
int copytext(bytesource& s, int c) {
  int last = '\n';
  int prev = '\n';
  while (c >= 0) {
    if (c == '\r') {
      droplinefeed(s);
      c = '\n';
    }
    if (drv.pullcomments && c == '%' && prev == '\n') {
      while (c >= 0 && c != '\n' && c != '\r') c = nextbyte(s);
      if (c == '\r') droplinefeed(s);
      c = nextbyte(s);
      continue;   // prev stays a line end
    }
    if (c != 4) {
      outchar(c);
      last = c;
      prev = c;
    }
    c = nextbyte(s);
  }
  return last;
}

}  // namespace

void includefile(const char* name) {
  bool figure = out.includemode != 0;
  bytesource& s = out.copy;
  if (figure) {
    // A figure's PostScript: the file, the PostScript section of a DOS EPS
    // file, or what a backquoted decompressing command would give.
    if (!openfigure(s, name, out.includemode == 2, true)) return;
  } else {
    FILE* f = search(paths.headerpath, name, "r");
    if (!f)
      messagef("! Couldn't find header file %s (%s)", name,
               searchreason(paths.headerpath, name).c_str());
    srcopenfile(s, f, name, srccontinue);
  }
  showfilename(name);
  if (out.outcolumn != 0) outchar('\n');
  if (!drv.nocomments) {
    if (figure)
      outprintf("%%%%BeginDocument: %s\n", name);
    else
      outprintf("%%%%BeginProcSet: %s\n", name);
  }
  int c = nextbyte(s);
  if (!figure && t1sendsubset(name)) {
    // A font program sent as the subset the document needs.
    outchar('\n');
  } else if (c == 128 && !s.file) {
    // A segmented font held in memory (decompressed): its segments as they are.
    copysegments(s);
    outchar('\n');
  } else if (c == 128) {
    srcclose(s);
    FILE* f = search(paths.headerpath, name, "rb");
    if (!f)
      messagef("! Couldn't find header file %s (%s)", name,
               searchreason(paths.headerpath, name).c_str());
    srcopenfile(s, f, name, srccontinue);
    if (nextbyte(s) == 128) {
      copysegments(s);
    } else {
      // The file changed between the two openings: nothing to copy.
      message("saw non-MSDOS header in MSDOS font file");
    }
    outchar('\n');
  } else if (c >= 0) {
    if (copytext(s, c) != '\n') outchar('\n');
  }
  out.outcolumn = 0;
  out.afterdelim = true;
  srcclose(s);
  if (!drv.nocomments) outstring(figure ? "%%EndDocument\n" : "%%EndProcSet\n");
}

void includefigure(const char* name, bool backquoted) {
  out.includemode = backquoted ? 2 : 1;
  includefile(name);
  out.includemode = 0;
}
