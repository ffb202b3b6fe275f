// DVI input: the byte readers (one set for the file and for virtual
// packets), the opcode table, and the font definitions that bind DVI font
// numbers to font records (which fonts/fontload.cpp finds or makes).
#include <cmath>
#include <cstring>

#include "base/base.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "specials/figures.h"
#include "specials/specials.h"

dvistate dvi;

namespace {

// A figure's fonts and characters are charged as the page's own, the
// current font set aside meanwhile.
void installfigurecharges() {
  figcharge.font = [](fontrec* f) {
    fontrec* current = dvi.curfont;
    fontcost(f);
    dvi.curfont = current;
  };
  figcharge.character = [](fontrec* f, int code) {
    fontrec* current = dvi.curfont;
    dvi.curfont = f;
    charcost(&f->chars[code]);
    dvi.curfont = current;
  };
  figcharge.mark = [](fontrec* f) {
    fontrec* current = dvi.curfont;
    markfont(f);
    dvi.curfont = current;
  };
}

// Installed before the program starts, and again at every reset.
[[maybe_unused]] const bool figurechargesinstalled = (installfigurecharges(), true);

}  // namespace

void resetdvi() {
  srcfree(dvi.file);
  dvi = dvistate{};
  dvi.in = &dvi.file;
  installfigurecharges();
}

// Bytes of a fontref as the memory accounting counts it.
constexpr int32_t fontrefsize = 12;

// ---------------------------------------------------------------------------
// Byte readers

namespace {
[[noreturn]] void dvieof(bytesource& /*source*/) { fatal("! unexpected eof on DVI file"); }
}  // namespace

void opendvi(FILE* stream) {
  drv.dvistream = stream;
  srcopenfile(dvi.file, stream, drv.dviname, dvieof, false);
  dvi.in = &dvi.file;
}

uint32_t dviu1end() {
  if (dvi.in == &dvi.packet) return dvieop;
  return srcu1(dvi.file);
}

uint32_t dvis1end() {
  if (dvi.in == &dvi.packet) message("! unexpected end of virtual packet");
  return srcu1(dvi.file);
}

int32_t dvinumberend(int n, bool issigned) {
  switch (n) {
    case 1: return issigned ? dvis1() : static_cast<int32_t>(dviu1());
    case 2: return issigned ? dvis2() : static_cast<int32_t>(dviu2());
    case 3: return issigned ? dvis3() : static_cast<int32_t>(dviu3());
    default: {
      if (issigned) return dvis4();
      uint32_t a = dviu2();
      return static_cast<int32_t>(a * 65536u + dviu2());
    }
  }
}

void dviskip(int32_t n) {
  if (n <= 0) return;
  if (dvi.in == &dvi.packet) {
    // Past the end a packet reads as eops: nothing to fail.
    int64_t left = dvi.packet.end - dvi.packet.next;
    dvi.packet.next += n < left ? n : left;
    return;
  }
  srcskip(dvi.file, n);
}

void dviblock(uint8_t* buf, int32_t n) {
  if (n <= 0) return;
  if (dvi.in == &dvi.packet) {
    int64_t left = dvi.packet.end - dvi.packet.next;
    int32_t k = n < left ? n : static_cast<int32_t>(left);
    std::memcpy(buf, dvi.packet.next, static_cast<size_t>(k));
    dvi.packet.next += k;
    std::memset(buf + k, dvieop, static_cast<size_t>(n - k));
    return;
  }
  srcblock(dvi.file, buf, n);
}

int32_t dvitell() { return static_cast<int32_t>(srctell(dvi.file)); }

void dviseek(int32_t pos) {
  if (!srcseek(dvi.file, pos)) fatal("! unexpected eof on DVI file");
}

// ---------------------------------------------------------------------------
// The opcode table

namespace {
constexpr dviopinfo op(uint8_t kind, uint8_t len = 0, bool issigned = false) {
  return dviopinfo{kind, len, issigned, false, 0};
}

struct optable {
  dviopinfo t[256];
  constexpr optable() : t{} {
    for (int i = 0; i < 128; ++i) t[i] = dviopinfo{opsetchar, 0, false, true, 0};
    for (int n = 1; n <= 4; ++n) {
      uint8_t len = static_cast<uint8_t>(n);
      // The 4-byte forms of set, put and xxx are signed; a font number is
      // read unsigned in every form (inside a packet an unsigned read past
      // its end gives eop bytes instead of failing).
      bool s4 = n == 4;
      t[127 + n] = op(opsetchar, len, s4);
      t[132 + n] = op(opputchar, len, s4);
      t[142 + n] = op(opright, len, true);
      t[147 + n] = op(opw, len, true);
      t[152 + n] = op(opx, len, true);
      t[156 + n] = op(opdown, len, true);
      t[161 + n] = op(opy, len, true);
      t[166 + n] = op(opz, len, true);
      t[234 + n] = op(opfnt, len);
      t[238 + n] = op(opxxx, len, s4);
      t[242 + n] = op(opfntdef, len);
    }
    t[132] = op(opsetrule, 8, true);
    t[137] = op(opputrule, 8, true);
    t[138] = op(opnop);
    t[139] = op(opbop);
    t[140] = op(opeop);
    t[141] = op(oppush);
    t[142] = op(oppop);
    t[147] = op(opw);
    t[152] = op(opx);
    t[161] = op(opy);
    t[166] = op(opz);
    for (int i = 171; i < 235; ++i) t[i] = dviopinfo{opfnt, 0, false, true, 171};
    t[247] = op(oppre);
    t[248] = op(oppost);
    t[249] = op(oppostpost);
    for (int i = 250; i < 256; ++i) t[i] = op(opundefined);
  }
};
constexpr optable table;
}  // namespace

const dviopinfo dviops[256] = {
#define R(i) table.t[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

vflevel enterpacket(fontrec* vf, charrec* ch) {
  bool inpacket = dvi.in == &dvi.packet;
  vflevel saved = {inpacket ? dvi.packet.next : nullptr, dvi.packet.end, dvi.curfontlist,
                   dvi.curfont, dvi.curvf, false};
  if (!ch->packet) message("! a non-existent virtual character is being used; check vf/tfm files");
  int32_t len = ch->packet[0] << 8 | ch->packet[1];
  dvi.packet.start = dvi.packet.next = ch->packet + 2;
  dvi.packet.end = dvi.packet.next + len;
  dvi.in = &dvi.packet;
  dvi.curvf = vf;
  dvi.curfontlist = vf->vfdefs;
  dvi.curfont = vf->vfdefs ? vf->vfdefs->font : nullptr;
  return saved;
}

void restorelevel(const vflevel& saved) {
  if (saved.packet) {
    dvi.packet.next = saved.packet;
    dvi.packet.end = saved.packetend;
    dvi.in = &dvi.packet;
  } else {
    dvi.in = &dvi.file;
  }
  dvi.curfontlist = saved.fontlist;
  dvi.curfont = saved.curfont;
  dvi.curvf = saved.vf;
}

void badpagecommand(int op) { fatal("! DVI file contains unexpected command (%d)", op); }

void badspeciallength(int32_t length) {
  fatal("! Bad DVI file: special length %ld", static_cast<long>(length));
}

int nextcommand() {
  for (;;) {
    int x = static_cast<int>(dviu1());
    const dviopinfo& info = dviops[x];
    if (info.kind == opnop) continue;
    if (info.kind == opxxx) {
      // Outside a page a special has no effect.
      dviskip(readcommand(x).a);
      continue;
    }
    if (info.kind == opfntdef) {
      definefont(info.len);
      continue;
    }
    return x;
  }
}

// ---------------------------------------------------------------------------
// Font definitions

void definefont(int k) {
  // k unsigned bytes: a 4-byte number with a high first byte is negative.
  uint32_t u = 0;
  for (int i = 0; i < k; ++i) u = u << 8 | dviu1();
  int32_t number = static_cast<int32_t>(u);
  for (fontref* r = dvi.fontrefs; r; r = r->next) {
    if (r->number == number) {
      // The first definition of a number wins; this one is consumed unread.
      dviskip(12);
      int32_t a = static_cast<int32_t>(dviu1());
      int32_t l = static_cast<int32_t>(dviu1());
      dviskip(a + l);
      return;
    }
  }
  fontref* ref = static_cast<fontref*>(getmemas(fontrefsize, sizeof(fontref)));
  ref->number = number;
  ref->next = dvi.fontrefs;
  dvi.fontrefs = ref;

  uint32_t checksum = dviu2() << 16;
  checksum |= dviu2();
  int32_t size = dvis4();
  int32_t dsize = dvis4();
  fontrec* f = bindfontname(dviu1, checksum, size, dsize);
  ref->font = f;
  if (number >= 0 && number < 256) dvi.fontbynum[number] = f;
}

// ---------------------------------------------------------------------------
// Specials: their bytes, read through the byte readers (so from the current
// virtual packet when one is being read), go to the dispatch.

namespace {

// A blank is a byte of 0 to 32 or 128 to 255: the test of a signed
// character against the space.
bool isblank(char c) { return static_cast<signed char>(c) <= ' '; }

// Reads the special's bytes into the free part of the pool (poolnext is not
// advanced: the text is scratch space) and trims it.  Null when nothing but
// blanks is left.
char* readspecial(int32_t length, bool firstpass) {
  // The text and its terminator; the pool chains a block of that size when
  // its free part is smaller.
  poolroom(static_cast<int64_t>(length) + 1,
           firstpass ? "! out of string space in predospecial"
                     : "! out of string space in dospecial");
  char* text = drv.poolnext;
  dviblock(reinterpret_cast<uint8_t*>(text), length);
  int32_t n = length;
  while (n > 0 && isblank(text[n - 1])) --n;
  if (n == 0) return nullptr;
  text[n] = 0;
  while (isblank(*text)) ++text;
  return text;
}

}  // namespace

void predospecial(int32_t length, int scanning) {
  firstpassspecial(readspecial(length, true), scanning);
}

void dospecial(int32_t length) { outputspecial(readspecial(length, false)); }
