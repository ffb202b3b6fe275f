// Output primitives: token separation, line breaking, PostScript strings,
// the current-point shadow that turns moves into one-letter commands, and
// the copying of header files, figure files and segmented Type 1 fonts.
#include <cstdarg>
#include <cstring>

#include "driver/driver.h"
#include "driver/paths.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "output/output.h"

outstate out;

void resetoutput() { out = outstate{}; }

namespace {

const char hexdigits[] = "0123456789ABCDEF";

// Positions are 32-bit pixel values; their differences wrap like the
// 32-bit arithmetic of the program this output format comes from.
int32_t wrapsub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t wrapadd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void newline() {
  outchar('\n');
  out.outcolumn = 0;
}

// The shared separation rule of tokens and commands: a token that needs a
// separating space starts a new line from column 58 on, and one that would
// not fit (the caller's test, breakline) always does.
void separate(bool breakline) {
  if ((!out.afterdelim && out.outcolumn >= 58) || breakline) {
    newline();
    out.afterdelim = true;
  } else if (!out.afterdelim) {
    outchar(' ');
    out.outcolumn++;
  }
}

void showpending() {
  if (out.pendinglen > 0) {
    flushstring();
    emitcommand('p');
  }
}

}  // namespace

void outchar(int c) {
  if (drv.outfile) std::fputc(c, drv.outfile);
}

void outstring(const char* s) {
  if (drv.outfile) std::fputs(s, drv.outfile);
}

void outprintf(const char* format, ...) {
  if (!drv.outfile) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(drv.outfile, format, ap);
  va_end(ap);
}

void emittoken(const char* text) {
  showpending();
  int32_t n = static_cast<int32_t>(std::strlen(text));
  separate(out.outcolumn + n >= 78);
  outstring(text);
  out.outcolumn = static_cast<int16_t>(out.outcolumn + n);
  out.afterdelim = false;
}

void emitcommand(char letter) {
  separate(out.outcolumn + 2 > 78);
  outchar(letter);
  out.outcolumn++;
  out.afterdelim = false;
}

void emitinteger(int32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(n));
  emittoken(buf);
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
  out.pendingtext[out.pendinglen] = 0;
}

void flushstring() {
  if (out.outcolumn + out.pendinglen >= 76) newline();
  outchar('(');
  for (int i = 0; i < out.pendinglen; i++) outchar(out.pendingtext[i]);
  outchar(')');
  out.outcolumn = static_cast<int16_t>(out.outcolumn + out.pendinglen + 2);
  out.afterdelim = true;
  out.pendinglen = 0;
  out.pendingtext[0] = 0;
}

void endline() {
  if (out.outcolumn != 0) newline();
  out.afterdelim = true;
}

void emitfontselect(int n) {
  showpending();
  char label[8];
  fontlabel(n, label);
  emittoken(label);
}

void forgetstate() {
  out.pshpos = nopos;
  out.psvpos = nopos;
  out.lastrulew = nopos;
  out.lastruleh = nopos;
  out.currentpsfont = -1;
}

void syncposition() {
  int32_t h = dvi.hpixel, v = dvi.vpixel;
  if (out.psvpos != v) {
    if (out.pendinglen > 0) {
      flushstring();
      emitinteger(h);
      emitinteger(v);
      emitcommand('y');
    } else if (out.pshpos != h) {
      emitinteger(h);
      emitinteger(v);
      emitcommand('a');
    } else {
      emitinteger(wrapsub(v, out.psvpos));
      emitcommand('x');
    }
    out.psvpos = v;
  } else if (out.pshpos != h) {
    int32_t d = wrapsub(h, out.pshpos);
    if (out.pendinglen > 0) {
      flushstring();
      int32_t e = wrapsub(d, out.lastmove);
      if (d > -5 && d < 5) {
        emitcommand(static_cast<char>('p' + d));
      } else if (e > -5 && e < 5) {
        emitcommand(static_cast<char>('g' + e));
        out.lastmove = d;
      } else {
        emitinteger(d);
        emitcommand('b');
        out.lastmove = d;
      }
    } else {
      emitinteger(d);
      emitcommand('w');
    }
  }
  out.pshpos = h;
}

void emitrule(int32_t w, int32_t ht) {
  emitinteger(dvi.hpixel);
  emitinteger(dvi.vpixel);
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

void emitchar(charrec* ch, int code) {
  syncposition();
  int16_t psnum = dvi.curfont ? dvi.curfont->psnum : 0;
  if (psnum != out.currentpsfont) {
    emitfontselect(psnum);
    out.currentpsfont = psnum;
  }
  addstringchar(code);
  out.pshpos = wrapadd(dvi.hpixel, ch->escapement);
}

namespace {

// Progress: "<name>" on the diagnostics stream, sharing the page column.
void showfilename(const char* name) {
  if (drv.silent) return;
  int32_t n = static_cast<int32_t>(std::strlen(name));
  if (n + drv.errcolumn > 75) {
    std::fputc('\n', drv.err);
    drv.errcolumn = 0;
  }
  std::fprintf(drv.err, "<%s>", name);
  drv.errcolumn = static_cast<int16_t>(drv.errcolumn + n + 2);
  std::fflush(drv.err);
}

// Reads one little-endian 32-bit segment length; false at end of file.
bool readlength(FILE* f, uint32_t* length) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    int c = std::getc(f);
    if (c == EOF) return false;
    v |= static_cast<uint32_t>(c) << (8 * i);
  }
  *length = v;
  return true;
}

// A segmented (MS-DOS) Type 1 font file, positioned just after the marker
// byte of its first segment header.
void copysegments(FILE* f) {
  for (;;) {
    int type = std::getc(f);
    if (type == 3) return;
    if (type == EOF) {
      message("premature EOF in MS-DOS font file");
      return;
    }
    if (type == 1 || type == 2) {
      uint32_t length;
      if (!readlength(f, &length)) {
        message("premature EOF in MS-DOS font file");
        return;
      }
      if (type == 2) outchar('\n');
      int digits = 0;
      for (uint32_t i = 0; i < length; i++) {
        int c = std::getc(f);
        if (c == EOF) {
          message("premature EOF in MS-DOS font file");
          break;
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
    int c = std::getc(f);
    if (c == EOF) return;
    if (c != 128) {
      message("saw non-MSDOS header in MSDOS font file");
      return;
    }
  }
}

// Plain text; returns the last character written ('\n' when none).
int copytext(FILE* f, int c) {
  int last = '\n';
  int prev = '\n';
  while (c != EOF) {
    if (c == '\r') {
      // A DOS line end (CR LF) is one line end, as the DOS text mode
      // delivers it; a lone CR counts as one too.
      int d = std::getc(f);
      if (d != '\n' && d != EOF) std::ungetc(d, f);
      c = '\n';
    }
    if (drv.pullcomments && c == '%' && prev == '\n') {
      while (c != EOF && c != '\n' && c != '\r') c = std::getc(f);
      if (c == '\r') {
        int d = std::getc(f);
        if (d != '\n' && d != EOF) std::ungetc(d, f);
      }
      c = std::getc(f);
      continue;   // prev stays a line end
    }
    if (c != 4) {
      outchar(c);
      last = c;
      prev = c;
    }
    c = std::getc(f);
  }
  return last;
}

}  // namespace

void includefile(const char* name) {
  bool figure = out.includemode != 0;
  FILE* f;
  if (out.includemode == 1) {
    f = search(paths.figpath, name, "r");
    if (!f) {
      messagef("Couldn't find figure file %s; continuing", name);
      return;
    }
  } else {
    f = search(paths.headerpath, name, "r");
    if (!f) messagef("! Couldn't find header file %s", name);
  }
  showfilename(name);
  if (out.outcolumn != 0) outchar('\n');
  if (!drv.nocomments) {
    if (figure)
      outprintf("%%%%BeginDocument: %s\n", name);
    else
      outprintf("%%%%BeginProcSet: %s\n", name);
  }
  int c = std::getc(f);
  if (c == 128) {
    std::fclose(f);
    f = search(paths.headerpath, name, "rb");
    if (!f) messagef("! Couldn't find header file %s", name);
    if (std::getc(f) == 128) {
      copysegments(f);
    } else {
      // The file changed between the two openings: nothing to copy.
      message("saw non-MSDOS header in MSDOS font file");
    }
    outchar('\n');
  } else if (c != EOF) {
    if (copytext(f, c) != '\n') outchar('\n');
  }
  out.outcolumn = 0;
  out.afterdelim = true;
  std::fclose(f);
  if (!drv.nocomments) outstring(figure ? "%%EndDocument\n" : "%%EndProcSet\n");
}

void includefigure(const char* name, bool backquoted) {
  out.includemode = backquoted ? 2 : 1;
  includefile(name);
  out.includemode = 0;
}
