// DVI processing: font records, the byte readers, planning, scanning,
// interpretation and section output.
#pragma once
#include <cstdint>
#include <cstdio>

struct psfontrec;
struct fontref;

// Character flags.
constexpr uint8_t chdrawable = 1;     // can be drawn / downloaded in this section
constexpr uint8_t chneeded = 2;       // needed in the section being planned or output
constexpr uint8_t chonpage = 4;       // used on the page being scanned
constexpr uint8_t chcompressed = 16;  // packet holds the compressed form
constexpr uint8_t chlongform = 32;    // glyph must be downloaded in the long form

struct charrec {
  int32_t dviwidth;
  uint8_t* packet;       // glyph packet (flag byte first) or VF packet (2-byte length first)
  int16_t escapement;
  uint8_t flags;
  // Bytes stored in packet, so that no reader runs past it (glyph packets only).
  int32_t packetlen;
};

struct fontrec {
  uint32_t checksum;
  int32_t atsize;
  int32_t dsize;
  int32_t smallspace;
  uint16_t wantdpi;
  uint16_t gotdpi;
  int16_t widthsrescaled;
  int16_t psnum;
  int16_t loadstate;     // 0 nothing, 1 bitmap or widths, 2 virtual, 3 marked by the prescan
  int16_t charslots;
  const char* name;
  const char* area;
  psfontrec* resident;
  fontref* vfdefs;
  fontrec* next;
  fontrec* famnext;
  const char* figname;
  uint8_t usemark;
  charrec chars[256];
};

struct fontref {
  int32_t number;
  fontrec* font;
  fontref* next;
};

// One font of a section: the characters it needs, code k at bit 0x8000 >> (k % 16)
// of word k / 16.
struct sectionfont {
  fontrec* font;
  uint16_t flag;          // 2 when an included figure of the section uses the font
  uint16_t chars[16];
};

struct sectionrec {
  int32_t start;
  sectionrec* next;
  int32_t pages;
  int16_t nfonts;
  sectionfont* fonts;     // nfonts entries
};

constexpr int dvistackdepth = 100;
constexpr int vfstackdepth = 10;

// One level of virtual-character nesting.
struct vflevel {
  const uint8_t* packet;
  const uint8_t* packetend;
  fontref* fontlist;
  fontrec* curfont;
  fontrec* vf;            // the virtual font whose packet is read at this level
};

struct dvistate {
  // Fonts
  fontrec* fontlist = nullptr;
  fontref* fontrefs = nullptr;
  fontrec* fontbynum[256] = {};

  // Reader: bytes come from the virtual packet when vfpacket is set.
  const uint8_t* vfpacket = nullptr;
  const uint8_t* vfpacketend = nullptr;

  // Conversion state from the preamble
  int32_t num = 0, den = 0;
  double hpixconv = 0, vpixconv = 0, tfmconv = 0;
  int32_t sizetolerance = 0;
  char dvicomment[256] = {};

  // Page selection
  int32_t count0 = 0;
  int32_t startseen = -1, endseen = -1;
  int32_t seqno = 0;

  // Planning
  sectionrec* sections = nullptr;
  int32_t pagevm = 0;
  int32_t secpages = 0;
  int32_t firstpagepos = -1;
  bool prescanning = false;

  // Scanning and interpretation
  fontrec* curfont = nullptr;
  fontref* curfontlist = nullptr;
  fontrec* curvf = nullptr;
  int32_t hpixel = 0, vpixel = 0;
};
extern dvistate dvi;
void resetdvi();

// Byte readers (the DVI file or the current virtual packet).
uint32_t dviu1();
uint32_t dviu2();
uint32_t dviu3();
int32_t dvis1();
int32_t dvis2();
int32_t dvis3();
int32_t dvis4();
void dviskip(int32_t n);
int32_t dvitell();
void dviseek(int32_t pos);
int nextcommand();

void definefont(int k);
fontrec* lookupfont(const char* name, const char* area, int32_t size, const char* figname);
fontrec* newfontrec(uint32_t checksum, int32_t size, int32_t dsize, const char* name,
                    const char* area);

void takepreamble();
void plansections();
void passpage();
int measurepage();
int fontcost(fontrec* f);
int charcost(charrec* ch);

void emitpage();
void emitsection(sectionrec* section, int16_t copies);

void markpass();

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
// Reads the operands of command op as the table gives them.  bop, pre, post
// and fnt_def operands are left to the caller.  A special whose length is
// negative is a fatal DVI error, since its text would otherwise be read as
// commands.
dvicommand readcommand(int op);
// The commands that cannot stand inside a page give the fatal "! DVI file
// contains unexpected command": set2 to set4 and put2 to put4 (codes above
// 255 exist in no font this program loads), bop, pre, post, post_post and
// the undefined bytes 250 to 255.  Both passes over a page check with it.
void checkpagecommand(int op);
// Virtual characters: the byte readers switch to the packet of character ch
// of the virtual font vf, its local fonts become the font list and its first
// one the current font; the enclosing level is returned for restorelevel.
vflevel enterpacket(fontrec* vf, charrec* ch);
void restorelevel(const vflevel& saved);
// n bytes (1 to 4) read unsigned or signed, through the byte readers.
int32_t dvinumber(int n, bool issigned);
// The page number that -p and -l compare with: count0, or the sequence
// number with seqnumbers.
int32_t pagenumber();
