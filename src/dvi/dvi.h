// DVI processing: the byte readers, planning, scanning,
// interpretation and section output.
#pragma once
#include <cstdint>
#include <cstdio>

#include "base/bytesource.h"
#include "fonts/fontrec.h"
#include "output/page.h"

// DVI opcodes the passes name.
constexpr int dviset1 = 128;
constexpr int dvibop = 139;
constexpr int dvieop = 140;
constexpr int dviright1 = 143;
constexpr int dvipre = 247;
constexpr int dvipost = 248;
constexpr int dviid = 2;                // the id byte of the preamble
constexpr int32_t bopcounts = 40;       // bytes of a bop after count0: nine counts, back pointer

constexpr int dvistackdepth = 100;
constexpr int vfstackdepth = 10;

// One level of virtual-character nesting: where the enclosing level read.
struct vflevel {
  const uint8_t* packet;  // its read position in its packet; null: it read the file
  const uint8_t* packetend;
  fontref* fontlist;
  fontrec* curfont;
  fontrec* vf;            // the virtual font whose packet is read at this level
  // The character was entered by a setting command: at its end the pixel
  // position may snap to the one after it.  A put leaves the position alone.
  bool setting;
};

// One entry of the interpreter's DVI stack (push, and entering a virtual
// character).
struct dviframe {
  int32_t hpixel, vpixel, h, v, w, x, y, z;
};

// The interpreter's pixel position, the page number, the preamble's factors
// and comment, the planner's page charge and its sections are in the page
// state (output/page.h), which the floors below read.
// The boxes of a font's 256 characters in DVI units, relative to the
// reference point, y up: left, bottom, right, top.
struct charboxtable {
  int32_t box[256][4];
  int32_t number;         // the DVI font number (for those above 255)
  charboxtable* next;
};

struct dvistate {
  // Fonts: the DVI file's numbers for the font records (fonts.fontlist)
  fontref* fontrefs = nullptr;
  fontrec* fontbynum[256] = {};

  // Reader: the byte readers read `in`, which is the DVI file or, while a
  // virtual character is typeset or scanned, its packet.
  bytesource file;
  bytesource packet;
  bytesource* in = &file;


  // Page selection
  int32_t startseen = -1, endseen = -1;
  int32_t seqno = 0;
  // The memory-conserving prescan's own counters of the first and last page.
  int32_t prestartseen = -1, preendseen = -1;

  // Planning
  int32_t secpages = 0;
  int32_t firstpagepos = -1;

  // Scanning and interpretation
  fontrec* curfont = nullptr;
  fontref* curfontlist = nullptr;
  fontrec* curvf = nullptr;
  // The virtual characters entered (scanning and interpretation alike).
  vflevel vfstack[vfstackdepth] = {};
  int vfdepth = 0;

  // Interpretation: the DVI registers, the small-move limits, the stack.
  int32_t h = 0, v = 0, w = 0, x = 0, y = 0, z = 0;
  int32_t hsmall = 0, vsmall = 0;
  int32_t pagehsmall = 0, pagevsmall = 0;
  dviframe stack[dvistackdepth] = {};
  int stackdepth = 0;

  // Bounding box: the character boxes of each DVI font number the page
  // selects (those above 255 in a list of their own), and the page's box in
  // DVI units, y down.
  charboxtable* charboxes[256] = {};
  charboxtable* widecharboxes = nullptr;
  int32_t boxleft = 0, boxtop = 0, boxright = 0, boxbottom = 0;
};
extern dvistate dvi;
void resetdvi();

// The DVI stream: drv.dvistream becomes the file the byte readers read,
// from its current position.  The stream stays the caller's to close.
void opendvi(FILE* stream);

// Byte readers (the DVI file or the current virtual packet).  The fast path
// is inline; the end of the bytes at hand goes out of line: a refill of the
// file, or the end of a packet, which reads as eop to the unsigned reader
// (so that a virtual character ends the interpreter's loop exactly as a
// page does) and is fatal to the signed one.
uint32_t dviu1end();
uint32_t dvis1end();
inline uint32_t dviu1() {
  bytesource& s = *dvi.in;
  if (s.next < s.end) [[likely]] return *s.next++;
  return dviu1end();
}
inline int32_t dvis1() {
  bytesource& s = *dvi.in;
  uint32_t c = s.next < s.end ? *s.next++ : dvis1end();
  return c < 128 ? static_cast<int32_t>(c) : static_cast<int32_t>(c) - 256;
}
// The wider readers combine bytes high first; only the first byte of a
// signed read goes through the signed reader.
inline uint32_t dviu2() {
  bytesource& s = *dvi.in;
  if (s.end - s.next >= 2) [[likely]] {
    uint32_t v = static_cast<uint32_t>(s.next[0]) << 8 | s.next[1];
    s.next += 2;
    return v;
  }
  uint32_t a = dviu1();
  return a * 256 + dviu1();
}
inline uint32_t dviu3() {
  uint32_t a = dviu2();
  return a * 256 + dviu1();
}
inline int32_t dvis2() {
  int32_t a = dvis1();
  return static_cast<int32_t>(static_cast<uint32_t>(a) * 256 + dviu1());
}
inline int32_t dvis3() {
  int32_t a = dvis2();
  return static_cast<int32_t>(static_cast<uint32_t>(a) * 256 + dviu1());
}
inline int32_t dvis4() {
  bytesource& s = *dvi.in;
  if (s.end - s.next >= 4) [[likely]] {
    const uint8_t* p = s.next;
    s.next += 4;
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 |
                                static_cast<uint32_t>(p[1]) << 16 |
                                static_cast<uint32_t>(p[2]) << 8 | p[3]);
  }
  // a * 65536 overflows for the top half of the range: combine unsigned.
  uint32_t a = static_cast<uint32_t>(dvis2());
  return static_cast<int32_t>(a * 65536u + dviu2());
}
void dviskip(int32_t n);
int32_t dvitell();
void dviseek(int32_t pos);
int nextcommand();
// A special of length bytes at the reading position: its text read into
// the pool and trimmed, then handed to the first pass's dispatch (scanning
// 1 when the page will be printed) or the output pass's.
void predospecial(int32_t length, int scanning);
void dospecial(int32_t length);

void definefont(int k);

void takepreamble();
// The factor from the DVI file's units to TeX's scaled points: exactly 1 for
// a file made by TeX, other writers' (grodvi's) own; 1 before a preamble.
inline double dvitosp() {
  return pg.num > 0 && pg.den > 0 ? (pg.num * 473628672.0) / (pg.den * 25400000.0) : 1.0;
}
void plansections();
void passpage();
int measurepage();
int fontcost(fontrec* f);
int charcost(charrec* ch);

void emitpage();
void emitsection(sectionrec* section, int32_t copies);

// The memory-conserving prescan (-a): the whole pass, one page (the stream
// just after a bop's counts), and a font met in it.
void markpass();
void markpage();
void markfont(fontrec* f);

// ---- Page scanning, interpretation and section output ----

// The font bound to number n: fontbynum for 0..255 at the top level, else
// the list searched; null when unknown.
fontrec* findfontnum(int32_t n, bool toplevel, fontref* list);

// The DVI opcode table and the one decoder every pass over DVI commands uses.
// A pass reads the command byte (nextcommand or dviu1), decodes its operands
// with readcommand, and acts on the kind.
enum dviopkind : uint8_t {
  opsetchar,     // set_char_0..127 (implied code), set1..set4
  opsetrule,
  opputchar,     // put1..put4
  opputrule,
  opnop,
  opbop,
  opeop,
  oppush,
  oppop,
  opright,
  opw,           // len 0: w0 (move by w)
  opx,
  opdown,
  opy,
  opz,
  opfnt,         // fnt_num_0..63 (implied number), fnt1..fnt4
  opxxx,         // operand: the special's length
  opfntdef,      // operands left to definefont(len)
  oppre,
  oppost,
  oppostpost,
  opundefined,   // 250..255
};

struct dviopinfo {
  uint8_t kind;
  uint8_t len;        // operand bytes (0 for none or implied)
  bool issigned;      // operand read signed
  bool implied;       // operand is op - base (set_char_n, fnt_num_n)
  uint8_t base;
};
extern const dviopinfo dviops[256];

struct dvicommand {
  int op;
  uint8_t kind;
  uint8_t len;
  int32_t a;          // the operand (code, move, font number, special length; rule height)
  int32_t b;          // rule width
};
[[noreturn]] void badspeciallength(int32_t length);
[[noreturn]] void badpagecommand(int op);
// n bytes (1 to 4) read unsigned or signed, through the byte readers; the
// out-of-line part reads across the end of the bytes at hand.
int32_t dvinumberend(int n, bool issigned);
inline int32_t dvinumber(int n, bool issigned) {
  bytesource& s = *dvi.in;
  if (s.end - s.next >= 4) [[likely]] {
    // Four bytes at hand: one load, and the n wanted shifted down (signed:
    // arithmetically, so that the first byte carries the sign), instead of
    // a branch per width.
    const uint8_t* p = s.next;
    uint32_t v = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                 static_cast<uint32_t>(p[2]) << 8 | p[3];
    s.next += n;
    int shift = 32 - 8 * n;
    if (shift <= 0) return static_cast<int32_t>(v);
    return issigned ? static_cast<int32_t>(v) >> shift : static_cast<int32_t>(v >> shift);
  }
  return dvinumberend(n, issigned);
}
// Reads the operands of command op as the table gives them.  bop, pre, post
// and fnt_def operands are left to the caller.  A special whose length is
// negative is a fatal DVI error, since its text would otherwise be read as
// commands.
inline dvicommand readcommand(int opcode) {
  const dviopinfo& info = dviops[opcode & 255];
  dvicommand c{opcode, info.kind, info.len, 0, 0};
  if (info.implied) {
    c.a = opcode - info.base;
    return c;
  }
  // bop, pre, post, post_post and the undefined bytes have no operands in
  // the table.
  if (info.len == 0 || info.kind == opfntdef) return c;
  if (info.kind == opsetrule || info.kind == opputrule) {
    c.a = dvis4();
    c.b = dvis4();
    return c;
  }
  c.a = dvinumber(info.len, info.issigned);
  if (info.kind == opxxx && c.a < 0) badspeciallength(c.a);
  return c;
}
// The kinds that hold nothing but their operands for a pass that only goes
// past them (page scanning): rules, moves, push, pop and nop.
constexpr uint32_t opoperandsonly = 1u << opsetrule | 1u << opputrule | 1u << opnop |
                                    1u << oppush | 1u << oppop | 1u << opright | 1u << opw |
                                    1u << opx | 1u << opdown | 1u << opy | 1u << opz;
// Steps over the operands of such a command when they are all at hand;
// false leaves the command to readcommand, which reads across a refill of
// the file and fails on a packet that ends inside them.
inline bool skipoperands(int opcode) {
  const dviopinfo& info = dviops[opcode & 255];
  bytesource& s = *dvi.in;
  if (!((opoperandsonly >> info.kind) & 1) || s.end - s.next < info.len) return false;
  s.next += info.len;
  return true;
}
// The commands that cannot stand inside a page give the fatal "! DVI file
// contains unexpected command": set2 to set4 and put2 to put4 (codes above
// 255 exist in no font this program loads), bop, pre, post, post_post and
// the undefined bytes 250 to 255.  Both passes over a page check with it.
inline void checkpagecommand(int op) {
  const dviopinfo& info = dviops[op];
  switch (info.kind) {
    case opsetchar:
    case opputchar:
      if (info.len > 1) badpagecommand(op);
      return;
    case opbop:
    case oppre:
    case oppost:
    case oppostpost:
    case opundefined:
      badpagecommand(op);
    default:
      return;
  }
}
// Virtual characters: the byte readers switch to the packet of character ch
// of the virtual font vf, its local fonts become the font list and its first
// one the current font; the enclosing level is returned for restorelevel.
vflevel enterpacket(fontrec* vf, charrec* ch);
void restorelevel(const vflevel& saved);
// The page number that -p and -l compare with: count0, or the sequence
// number with seqnumbers.
int32_t pagenumber();
// n bytes into buf through the byte readers: from a packet, eops past its end.
void dviblock(uint8_t* buf, int32_t n);

// Bounding box of a one-page encapsulated file: "llx lly urx ury" in
// PostScript points, from the first page's characters and rules.
const char* computeepsfbox();
charboxtable* loadcharboxes(int32_t fontnumber);
