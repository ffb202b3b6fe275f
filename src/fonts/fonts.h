// Fonts: TFM metrics, PK loading and unpacking, download, font libraries,
// missing fonts, virtual fonts and compression.
#pragma once
#include <cstdint>
#include <cstdio>

#include "base/bytesource.h"

struct fontrec;
struct charrec;
struct sectionfont;
struct fontref;

constexpr int32_t glyphchunk = 8192;      // glyph pool chunk
constexpr int32_t glyphownblock = 240;    // larger packets get a block of their own
constexpr int maxmagsizes = 13;           // standard resolutions plus the two sentinels
constexpr int libcacheslots = 4;          // font library files kept open
constexpr int maxfontcommand = 125;       // characters of a font-generation command
constexpr int maxjobpattern = 127;        // characters of the job file's output pattern
constexpr uint32_t pkpre = 247;           // a PK file's first byte
constexpr uint32_t pkid = 89;             // and its second
// Largest unpacked bitmap of one run-length glyph: 16 MiB, 134 million
// pixels, a glyph 9.6 inches square at 1200 dpi.  Its packet cannot bound
// it (repeat counts let a few bytes stand for any number of rows), so the
// declared size is all there is to judge by before the bitmap is made.  The
// glyph travels as one character of a font kept in the printer's memory, 32
// MiB of hexadecimal text, and no PostScript printer holds a single
// character of that size (sections are planned against 180000 bytes unless
// configured); only a damaged font declares more.
constexpr int64_t maxglyphbitmap = int64_t(1) << 24;

// One font of a font library directory.
struct libraryfont {
  int32_t offset;         // of its PK data from the start of the library file
  const char* name;
};
// The fonts of a library at one resolution.
struct librarysize {
  int32_t resolution;     // 16.16 dots per inch
  int16_t count;
  libraryfont* fonts;
};
struct fontlibrary {
  fontlibrary* next;
  const char* name;
  int16_t nsizes;
  librarysize* sizes;
};

struct fontstate {
  // Every font record, the newest first.
  fontrec* fontlist = nullptr;

  // TFM: the file being read.
  bytesource tfm;
  char tfmname[256] = {};
  char tfmopened[256] = {};               // the file actually opened (cmr10.tfm in its place)

  // PK: the file being read, possibly a font's data inside a font library,
  // whose file then stays the library's (fromlibrary).
  bytesource pk;
  char pkfilename[256] = {};
  bool fromlibrary = false;
  uint8_t* glyphpool = nullptr;
  int32_t glyphpoolleft = 0;
  int32_t magsizes[maxmagsizes] = {};
  int nmagsizes = 0;                      // 0 until built
  bool scalingwarned = false;
  bool improperwarned = false;

  // VF: the virtual font being read.
  bytesource vf;
  char vffilename[260] = {};              // "%s.vf" of a name of up to 255 bytes

  // Download
  int16_t prevglyphcode = -5;
  uint8_t* glyphbuf = nullptr;
  int32_t glyphbufsize = 0;

  // Compression: the code of the glyph being re-encoded (packlen of
  // packbufsize bytes used) and one mark per byte of the row being encoded
  // (rowmarkssize bytes), both kept for the run and only growing.
  uint8_t* packbuf = nullptr;
  int32_t packbufsize = 0;
  int32_t packlen = 0;
  uint8_t* rowmarks = nullptr;
  int32_t rowmarkssize = 0;

  // Font libraries: every directory read, and the four open files (slot 0
  // the most recently used).
  fontlibrary* libraries = nullptr;
  fontlibrary* libslot[libcacheslots] = {};
  FILE* libfile[libcacheslots] = {};
  bytesource libdirectory;                // a library's directory being read

  // Missing fonts
  const char* commandtemplate = nullptr;
  char fontcommand[maxfontcommand + 1] = {};
  FILE* missfontlog = nullptr;
  int32_t blankfonts = 0;   // fonts not found, whose characters were left blank
  FILE* jobfile = nullptr;
  double jobmag = 1.0;
};
extern fontstate fonts;
void resetfonts();

// Locating a font (fontload.cpp, whose top gives the order).  loadfont
// takes every step; locatebeforebitmaps the font map and the virtual font
// only, true when one of them bound the font.
void loadfont(fontrec* f);
bool locatebeforebitmaps(fontrec* f);
// The rest of a font definition, of the DVI file or of a virtual font: the
// area and name (their lengths first) read with readbyte into the pool, and
// the font they name at this size: a known one, whose checksum becomes this
// one, or a new one at the head of fonts.fontlist.
fontrec* bindfontname(uint32_t (*readbyte)(), uint32_t checksum, int32_t size, int32_t dsize);
fontrec* lookupfont(const char* name, const char* area, int32_t size, const char* figname);
fontrec* newfontrec(uint32_t checksum, int32_t size, int32_t dsize, const char* name,
                    const char* area);
// A new font for an included figure (figname its size as the figure names
// it, copied into the pool), at the head of fonts.fontlist.
fontrec* figurefont(const char* name, const char* area, int32_t size, int32_t dsize,
                    const char* figname);

// Metrics.  locatetfm opens the font's TFM file as fonts.tfm, which the
// byte readers read; past its end they fail with "! Bad TFM file %s:
// unexpected end of file".
int32_t fixmul(int32_t a, int32_t b);
void locatetfm(fontrec* font);
inline uint32_t tfmread1() { return srcu1(fonts.tfm); }
inline uint32_t tfmread2() { return srcu2(fonts.tfm); }
inline int32_t tfmread4() { return srcs4(fonts.tfm); }
int16_t readtfmwidths(fontrec* font);
// A width in DVI units as device pixels, rounded with halves away from zero.
int16_t pixelround(int32_t w);

// PK fonts.  locatepk leaves the PK data open in fonts.pk; past its end the
// byte readers fail with "! Bad PK file %s: unexpected eof".
uint16_t sizefit(uint16_t resolution);
bool locatepk(fontrec* font);
void readpkfont(fontrec* font);
[[noreturn]] void pkfail(const char* text);
// The failure routine of every PK reader (PK files and library directories).
[[noreturn]] void pkeof(bytesource& source);
inline uint32_t pkread1() { return srcu1(fonts.pk); }
inline uint32_t pkread2() { return srcu2(fonts.pk); }
inline uint32_t pkread3() { return srcu3(fonts.pk); }
inline int32_t pkread4() { return srcs4(fonts.pk); }

// The fixed part of a stored glyph packet (the PK flag byte, then w, h,
// hoff and voff in the packet's own field width), decoded once for every
// user: page scanning (raster cost), download and compression.
struct glyphheader {
  int fieldsize;          // 1 short form, 2 extended short, 4 long
  int32_t w, h;           // unsigned in the 1- and 2-byte forms, signed in the long one
  int32_t hoff, voff;     // signed
  int32_t rasterat;       // offset of what follows the fields: the raster, or
                          // the compressed form's 4-byte length
};
// false when the packet is too short to hold its fields.
bool readglyphheader(const charrec* ch, glyphheader* g);

// lowmasks[k] = 2^k - 1: the low k bits of a 16-bit unit.
extern const uint16_t lowmasks[17];
// Rasters: unpacks into buf (zero-filled, 2 * ceil(w / 16) * h bytes).
// rasterlen bounds the input: the raster bytes the stored packet holds.
// Returns the offset of the byte the reader ends on.
int32_t expandraster(const uint8_t* raster, int32_t rasterlen, uint8_t* buf,
                     int32_t w, int32_t h, int flag);
// Judges a glyph's declared size before any buffer is sized from it: a
// plain bitmap must lie whole in its rasterlen bytes, a run-length one stay
// within maxglyphbitmap.  Fatal otherwise.
void checkglyphsize(int32_t rasterlen, int32_t w, int32_t h, int flag, int code);

// Download
// The work buffer glyphs are unpacked into, grown to hold n bytes.
void needglyphbuf(int64_t n, int32_t slack = 0);
// Downloads the font of a section's entry as the n-th font: a bitmap
// font's characters, or a resident font's setup at its size, which tosp
// (DVI units to scaled points) brings to TeX's units.
void sendfont(sectionfont* entry, int n, double tosp);
void sendglyph(charrec* ch, int code);
void emitfontlabel(int n);

// Font libraries.  librarylookup: true when the font was found, with
// fonts.pk open on its PK data inside the library's file (fromlibrary set).
void readlibraries();
bool librarylookup(const char* fontname, int resolution);
// names must hold strlen(list) + 1 bytes; the directory list is returned
// in a block of its own.
const char* splitlibraries(const char* list, char* names);

// Missing fonts
void requestfont(const char* fontname, int resolution, int base);
uint16_t magstepsize(int n, int base);
void writejob(const char* fontname, double magnification);
// Closes the job file if one was opened; true when there was one.
bool closejobfile();
// End of run: closes the job file and, when there was one, asks whether to
// stop so that the fonts can be made ("y" ends the process with status 8).
void askmakefonts();

// Virtual fonts.  readvffont: 1 when the font is virtual and now loaded, 0
// when it has no VF file (nothing reported).  locatevf leaves the VF file
// open in fonts.vf; past its end the byte readers fail with "! Bad VF file
// %s: unexpected eof".
int readvffont(fontrec* font);
bool locatevf(fontrec* font);
fontref* vflocaldef(int32_t vfsize, int k);
[[noreturn]] void vffail(const char* text);
inline uint32_t vfread1() { return srcu1(fonts.vf); }
inline uint32_t vfread3() { return srcu3(fonts.vf); }
inline int32_t vfread4() { return srcs4(fonts.vf); }

// Compression (-Z): the glyph of ch re-encoded in the row code that
// texc.pro decodes, in place of its PK packet (see compress.cpp).  font is
// the font ch is a character of, which gives its code, or null.
constexpr int32_t maxpacked = 32760;      // longest re-encoded packet
void compressglyph(charrec* ch, const fontrec* font);
void repack(const uint8_t* bitmap, int32_t b, int32_t h);
void packput(int byte);
uint8_t* placepacked(const uint8_t* code, int32_t length, uint8_t* destination);
void storebe32(uint8_t* position, uint32_t value);
