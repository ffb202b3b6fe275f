// Virtual fonts: a VF file's local fonts, bound like the DVI file's own
// font definitions, and its characters' packets of DVI commands, stored
// with their widths for the page scanner and the interpreter to play.
//
// Whether a font is virtual is decided by its VF file alone: a font without
// one is left, silently, to the PK loader.
#include <cstring>

#include "base/arith.h"
#include "base/base.h"
#include "base/paths.h"
#include "fonts/fontrec.h"
#include "fonts/fonts.h"
#include "output/page.h"

namespace {

constexpr uint32_t vfpre = 247;           // a VF file's first byte
constexpr uint32_t vfid = 202;            // and its second
constexpr uint32_t vflongchar = 242;      // long_char; 0..241 are short packets of that length
constexpr uint32_t vffntdef1 = 243;       // fnt_def1..fnt_def4
constexpr uint32_t vffntdef4 = 246;
constexpr uint32_t vfpost = 248;
constexpr int32_t maxpacket = 65533;      // the stored length field holds pl + 2
constexpr int32_t designslack = 2;        // DVI units a design size may be off without a warning

// Bytes of a fontref as the memory accounting counts it.
constexpr int32_t fontrefsize = 12;

[[noreturn]] void vfeof(bytesource& /*source*/) { vffail("unexpected eof"); }

// A stored packet of n bytes from the glyph pool.  Small ones are carved
// from the current chunk, or a new one; larger ones get a block of their own
// and, unlike glyphs, give up what is left of the current chunk.
uint8_t* packetmemory(int32_t n) {
  if (n <= fonts.glyphpoolleft) {
    uint8_t* p = fonts.glyphpool;
    fonts.glyphpool += n;
    fonts.glyphpoolleft -= n;
    return p;
  }
  if (drv.debugmask & 4)
    std::fprintf(drv.err, "Allocating new raster memory (%ld req, %ld left)\n", long(n),
                 long(fonts.glyphpoolleft));
  if (n > glyphownblock) {
    fonts.glyphpoolleft = 0;
    // A packet of 65499 bytes or more, with its two length bytes, is more
    // than getmem gives; the file format allows it.
    return static_cast<uint8_t*>(n > maxblock ? getlongmem(n) : getmem(n));
  }
  fonts.glyphpool = static_cast<uint8_t*>(getmem(glyphchunk));
  uint8_t* p = fonts.glyphpool;
  fonts.glyphpool += n;
  fonts.glyphpoolleft = glyphchunk - n;
  return p;
}

}  // namespace

[[noreturn]] void vffail(const char* text) {
  srcclose(fonts.vf);
  fatal("! Bad VF file %s: %s", fonts.vffilename, text);
}

bool locatevf(fontrec* font) {
  const char* area = font->area ? font->area : "";
  std::snprintf(fonts.vffilename, sizeof fonts.vffilename, "%s.vf", font->name);
  FILE* f = search(*area ? areapath(area) : paths.vfpath, fonts.vffilename, "rb");
  if (!f) return false;
  srcopenfile(fonts.vf, f, fonts.vffilename, vfeof);
  return true;
}

fontref* vflocaldef(int32_t vfsize, int k) {
  // k unsigned bytes: a 4-byte number with a high first byte is negative.
  uint32_t u = 0;
  for (int i = 0; i < k; ++i) u = u << 8 | vfread1();
  fontref* ref = static_cast<fontref*>(getmemas(fontrefsize, sizeof(fontref)));
  ref->number = static_cast<int32_t>(u);
  ref->next = nullptr;

  uint32_t checksum = static_cast<uint32_t>(vfread4());
  // The size is a fix-word relative to the virtual font's own size.
  int32_t size = fixmul(vfsize, vfread4());
  int32_t dsize = toint32(static_cast<double>(vfread4()) * pg.tfmconv);
  fontrec* f = bindfontname(vfread1, checksum, size, dsize);
  ref->font = f;
  return ref;
}

int readvffont(fontrec* font) {
  if (!locatevf(font)) return 0;
  if (drv.debugmask & 4)
    std::fprintf(drv.err, "Loading virtual font %s at %.1fpt\n", fonts.vffilename,
                 font->atsize / (pg.tfmconv * 1048576));
  for (charrec& ch : font->chars) {
    ch.dviwidth = 0;
    ch.packet = nullptr;
    ch.packetlen = 0;
    ch.escapement = 0;
    ch.flags = 0;
  }

  if (vfread1() != vfpre) vffail("expected pre");
  if (vfread1() != vfid) vffail("wrong id byte");
  srcskip(fonts.vf, vfread1());
  uint32_t checksum = static_cast<uint32_t>(vfread4());
  if (checksum != 0 && font->checksum != 0 && checksum != font->checksum)
    messagef("Checksum mismatch in font %s", fonts.vffilename);
  // A fixed slack here, not the DVI file's size tolerance.
  int64_t ds = toint32(static_cast<double>(vfread4()) * pg.tfmconv);
  if (ds - font->dsize > designslack || font->dsize - ds > designslack)
    messagef("Design size mismatch in font %s", fonts.vffilename);

  // The local fonts, in the order of the file.
  fontref** tail = &font->vfdefs;
  uint32_t cmd = vfread1();
  while (cmd > vflongchar) {
    if (cmd > vffntdef4) vffail("unexpected command in preamble");
    *tail = vflocaldef(font->atsize, static_cast<int>(cmd - vflongchar));
    tail = &(*tail)->next;
    cmd = vfread1();
  }

  // The character packets.
  for (; cmd < vffntdef1; cmd = vfread1()) {
    int32_t pl, code, width;
    if (cmd == vflongchar) {
      pl = vfread4();
      if (pl < 0) vffail("negative length packet");
      if (pl > maxpacket) vffail("packet too long");
      // The whole code, not only its low half: a code of 65536 + 65 must
      // not replace character 65.
      code = vfread4();
      if (code < 0 || code > 255) vffail("character code out of range");
      width = vfread4();
    } else {
      pl = static_cast<int32_t>(cmd);
      code = static_cast<int32_t>(vfread1());
      width = static_cast<int32_t>(vfread3());
    }
    charrec& ch = font->chars[code];
    ch.dviwidth = fixmul(width, font->atsize);
    ch.escapement = pixelround(ch.dviwidth);
    ch.flags = chdrawable;
    int32_t n = pl + 2;
    uint8_t* p = packetmemory(n);
    p[0] = static_cast<uint8_t>(pl >> 8);
    p[1] = static_cast<uint8_t>(pl);
    srcblock(fonts.vf, p + 2, pl);
    ch.packet = p;
    ch.packetlen = n;
  }
  if (cmd != vfpost) vffail("missing postamble");

  srcclose(fonts.vf);
  font->loadstate = fontvirtual;
  return 1;
}
