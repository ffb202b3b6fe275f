// Font records: a TeX font as the DVI file and the virtual fonts name it,
// its characters and their flags, and how far it is loaded.  The fonts
// layer owns them; the DVI layer and the output read them.
#pragma once
#include <cstdint>

struct psfontrec;
struct fontref;

// Character flags.
constexpr uint8_t chdrawable = 1;     // can be drawn / downloaded in this section
constexpr uint8_t chneeded = 2;       // needed in the section being planned or output
constexpr uint8_t chonpage = 4;       // used on the page being scanned
constexpr uint8_t chcompressed = 16;  // packet holds the compressed form
constexpr uint8_t chlongform = 32;    // glyph must be downloaded in the long form
// The flags that outlive a section: what the character is, not where it is used.
constexpr uint8_t chkept = chdrawable | chcompressed | chlongform;

// Font load states (fontrec.loadstate).
constexpr int16_t fontunloaded = 0;
constexpr int16_t fontloaded = 1;     // a bitmap font, or widths only (resident or missing)
constexpr int16_t fontvirtual = 2;
constexpr int16_t fontmarked = 3;     // a bitmap font whose used characters the prescan marked

// Marks for the fonts that included figures use (fontrec.usemark).
constexpr uint8_t figureonpage = 4;     // by a figure on the page being scanned
constexpr uint8_t figureinsection = 2;  // on an accepted page of the section being planned
constexpr uint8_t figureoutput = 1;     // in the section being output

struct charrec {
  int32_t dviwidth;
  uint8_t* packet;       // glyph packet (flag byte first) or VF packet (2-byte length first)
  int16_t escapement;
  uint8_t flags;
  // Bytes stored in packet, so that no reader runs past it (a VF packet's
  // count includes its two length bytes).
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
  // Some character has chonpage: the page's commit need not look through
  // the characters of the other fonts.
  bool charsonpage;
  // The page scan's copy of which characters are charged in the section
  // (chneeded or chonpage): 1 only where the flags say so, set where
  // charcost charges and cleared with the flags, so that the scan's bulk
  // loop looks up one byte per character.
  uint8_t charged[256];
  // The interpreter's bound on how far one character moves the exact
  // position against the pixel position, worked out for widthsrescaled
  // driftfor - 1 (0: not yet).
  int16_t driftfor;
  double driftbound;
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
