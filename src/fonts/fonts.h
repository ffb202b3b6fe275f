// Fonts: TFM metrics, PK loading and unpacking, download, font libraries,
// missing fonts, virtual fonts and compression.
#pragma once
#include <cstdint>
#include <cstdio>

struct fontrec;
struct charrec;
struct sectionfont;

constexpr int32_t glyphchunk = 8192;      // glyph pool chunk
constexpr int32_t glyphownblock = 240;    // larger packets get a block of their own
constexpr int maxmagsizes = 13;           // standard resolutions plus the two sentinels
constexpr int libcacheslots = 4;          // font library files kept open
constexpr int maxfontcommand = 125;       // characters of a font-generation command
constexpr int maxjobpattern = 127;        // characters of the job file's output pattern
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
  // TFM
  FILE* tfmfile = nullptr;
  char tfmname[256] = {};
  char tfmopened[256] = {};               // the file actually opened (cmr10.tfm in its place)

  // PK
  FILE* pkstream = nullptr;
  char pkfilename[256] = {};
  bool fromlibrary = false;
  uint8_t* glyphpool = nullptr;
  int32_t glyphpoolleft = 0;
  int32_t magsizes[maxmagsizes] = {};
  int nmagsizes = 0;                      // 0 until built
  bool scalingwarned = false;
  bool improperwarned = false;

  // Download
  int16_t prevglyphcode = -5;
  uint8_t* glyphbuf = nullptr;
  int32_t glyphbufsize = 0;

  // Font libraries: every directory read, and the four open files (slot 0
  // the most recently used).
  fontlibrary* libraries = nullptr;
  fontlibrary* libslot[libcacheslots] = {};
  FILE* libfile[libcacheslots] = {};

  // Missing fonts
  const char* commandtemplate = nullptr;
  char fontcommand[maxfontcommand + 1] = {};
  FILE* missfontlog = nullptr;
  FILE* jobfile = nullptr;
  double jobmag = 1.0;
};
extern fontstate fonts;
void resetfonts();

// Metrics
int32_t fixmul(int32_t a, int32_t b);
void locatetfm(fontrec* font);
uint32_t tfmread1();
uint32_t tfmread2();
int32_t tfmread4();
int16_t readtfmwidths(fontrec* font);
// Truncation of a double to 32 bits, saturating outside the range.
int32_t truncate32(double x);
// A width in DVI units as device pixels, rounded with halves away from zero.
int16_t pixelround(int32_t w);

// PK fonts
uint16_t sizefit(uint16_t resolution);
bool locatepk(fontrec* font);
void readpkfont(fontrec* font);
[[noreturn]] void pkfail(const char* text);
uint32_t pkread1();
uint32_t pkread3();
int32_t pkread4();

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
void sendfont(sectionfont* entry, int n);
void sendglyph(charrec* ch, int code);
void fontlabel(int n, char* buffer);
void emitfontlabel(int n);

// Font libraries
void readlibraries();
FILE* librarylookup(const char* fontname, int resolution);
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

// Virtual fonts: 1 when the font is virtual and now loaded.
int readvffont(fontrec* font);

// Compression (-Z): re-encodes the glyph of ch in place.
void compressglyph(charrec* ch);
