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

struct fontstate {
  // TFM
  FILE* tfmfile = nullptr;
  char tfmname[256] = {};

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

// PK fonts
uint16_t sizefit(uint16_t resolution);
bool locatepk(fontrec* font);
void readpkfont(fontrec* font);
[[noreturn]] void pkfail(const char* text);
uint32_t pkread1();
uint32_t pkread3();
int32_t pkread4();

// Rasters: unpacks into buf (zero-filled, 2 * ceil(w / 16) * h bytes).
// rasterlen bounds the input: the raster bytes the stored packet holds.
int32_t expandraster(const uint8_t* raster, int32_t rasterlen, uint8_t* buf,
                     int32_t w, int32_t h, int flag);

// Download
void sendfont(sectionfont* entry, int n);
void sendglyph(charrec* ch, int code);
void fontlabel(int n, char* buffer);
void emitfontlabel(int n);

// Font libraries
void readlibraries();
FILE* librarylookup(const char* fontname, int resolution);
const char* splitlibraries(const char* list, char* names);

// Missing fonts
void requestfont(const char* fontname, int resolution, int base);
uint16_t magstepsize(int n, int base);
void writejob(const char* fontname, int magnification);
// Closes the job file if one was opened; true when there was one.
bool closejobfile();

// Virtual fonts: 1 when the font is virtual and now loaded.
int readvffont(fontrec* font);

// Compression (-Z): re-encodes the glyph of ch in place.
void compressglyph(charrec* ch);
