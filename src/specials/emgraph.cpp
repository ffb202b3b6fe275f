// em:graph: PCX, MSP and BMP bitmap pictures, reduced to one bit per pixel
// (white only where the colour is pure white) and written as a PostScript
// image in the figure frame at the current position, scaled to the size
// asked for or to one device dot per pixel.
//
// A picture file is outside input: its header is checked against the
// buffers and against the file's length before the frame is begun, so that
// a damaged file gives a message and leaves no half-written image (whose
// data the image operator would take from the page description after it).
// What the checks cannot see (a run-length code that ends early) is found
// by decoding the picture once without writing anything.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/arith.h"
#include "base/base.h"
#include "base/paths.h"
#include "output/output.h"
#include "output/page.h"
#include "specials/em.h"
#include "specials/specials.h"
#include "specials/tpic.h"

imagestate img;

void resetimages() {
  srcfree(img.src);
  img.src = bytesource{};
}

namespace {

enum picturekind { pcx, msp, bmp };
const char* const extensions[] = {".pcx", ".msp", ".bmp"};

bool iswhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

uint32_t le16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

void readerror(const char* text) {
  std::fputs(text, drv.err);
  std::fflush(drv.err);
}
void readerror(const char* format, const char* name) {
  std::fprintf(drv.err, format, name);
  std::fflush(drv.err);
}

// The length of the file; its position goes back to the start.
int64_t filesize(FILE* f) {
  int64_t n = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
  std::rewind(f);
  return n;
}

void cleartables() {
  std::memset(img.red, 0, sizeof img.red);
  std::memset(img.green, 0, sizeof img.green);
  std::memset(img.blue, 0, sizeof img.blue);
}

bool whiteentry(uint32_t v) {
  return img.red[v] == 255 && img.green[v] == 255 && img.blue[v] == 255;
}

// An output row starts white; a pixel that is not white clears its bit.
void blackpixel(int32_t x) { img.row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7))); }

// A size in dots as PostScript points, the factor the unit square is
// scaled by: whole points as an integer, others to a hundredth of a point,
// so that the picture covers the size asked for (a point is 4 dots at 300
// dpi; a scale cut to whole points would print a 10-pixel picture 8 dots
// wide).
void emitscale(float dots, int resolution) {
  double points = static_cast<double>(dots) * 72 / resolution;
  int32_t whole = toint32(points);
  if (whole == points || !(points < 1e7))
    emitinteger(whole);
  else
    emitreal(points);
}

void beginimageframe(const char* name, int32_t pixelwidth, int32_t pixelheight, float width,
                     float height) {
  progress(0, "<%s", name);
  syncposition();
  emittoken("@beginspecial");
  emittoken("@setspecial");
  endline();
  if (!drv.nocomments) outprintf("%%%%BeginDocument: %s_via_em:graph\n", name);
  emittoken("gsave");
  float sx = width > 0 ? width : static_cast<float>(pixelwidth);
  float sy = height > 0 ? height : static_cast<float>(pixelheight);
  emitscale(sx, drv.hres);
  emitscale(sy, drv.vres);
  emittoken("scale");
  if (drv.debugmask & 1) {
    std::fprintf(drv.err, "\nem graph: %s width  %d pixels scaled to %.1f pixels\n", name,
                 pixelwidth, sx);
    std::fprintf(drv.err, "em graph: %s height %d pixels scaled to %.1f pixels\n", name,
                 pixelheight, sy);
  }
}

void endimageframe(const char* name) {
  emittoken("grestore");
  endline();
  if (!drv.nocomments) outprintf("%%%%EndDocument\n");
  emittoken("\n@endspecial");
  progress(static_cast<int32_t>(std::strlen(name)) + 2, ">");
}

// The image operator reads ceil(width / 8) bytes per row, exactly the bytes
// of an output row, whatever the format stores per row.  Rows come top row
// first, or for a BMP bottom row first, which its matrix turns upright.
void imagecall(int32_t width, int32_t height, bool bottomfirst) {
  emittoken("/picstr ");
  emitinteger((width + 7) / 8);
  emittoken("string def");
  emitinteger(width);
  emitinteger(height);
  emitinteger(1);
  emittoken("[");
  emitinteger(width);
  emitinteger(0);
  emitinteger(0);
  emitinteger(bottomfirst ? height : -height);
  emitinteger(0);
  emitinteger(bottomfirst ? height : 0);
  emittoken("]");
  emittoken("{currentfile picstr readhexstring pop} ");
  emittoken("image ");
}

// ---------------------------------------------------------------------------
// PCX: a 128-byte header, then each row as one run-length coded line per
// plane.

// The 16 colours of a version 3 file with more than one plane.
const uint8_t fixedpalette[16][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
    {192, 192, 192}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

struct pcxpicture {
  int32_t width, height, bytesperline;
  int bits, planes;
};

// One line of a plane: a byte with both high bits set repeats the next byte
// as often as its low six bits say; a run that would pass the end of the
// line is cut there.
void pcxline(uint8_t* line, int32_t length) {
  bytesource& s = img.src;
  for (int32_t i = 0; i < length;) {
    uint32_t c = srcu1(s);
    uint32_t count = 1;
    if ((c & 0xC0) == 0xC0) {
      count = c & 0x3F;
      c = srcu1(s);
    }
    for (; count > 0 && i < length; --count) line[i++] = static_cast<uint8_t>(c);
  }
}

// Decodes every row, writing them when write is set; false when the data
// end before the last row.
bool pcxrows(const pcxpicture& p, bool write) {
  int32_t n = (p.width + 7) / 8;
  for (int32_t y = 0; y < p.height; ++y) {
    for (int k = 0; k < p.planes; ++k) pcxline(img.planes[k], p.bytesperline);
    if (img.src.ranout) return false;
    if (!write) continue;
    std::memset(img.row, 0xFF, n);
    for (int32_t x = 0; x < p.width; ++x) {
      bool white;
      if (p.bits == 1) {
        uint32_t v = 0;
        for (int k = 0; k < p.planes; ++k)
          v |= ((img.planes[k][x >> 3] >> (7 - (x & 7))) & 1u) << k;
        white = whiteentry(v);
      } else if (p.planes == 1) {
        white = whiteentry(img.planes[0][x]);
      } else {
        // 8 bits in three planes (a fourth is alpha): red, green and blue.
        white = img.planes[0][x] == 255 && img.planes[1][x] == 255 && img.planes[2][x] == 255;
      }
      if (!white) blackpixel(x);
    }
    emithex(img.row, n);
  }
  return true;
}

void readpcx(FILE* f, const char* name, float width, float height) {
  int64_t size = filesize(f);
  bytesource& s = img.src;
  srcopenfile(s, f, name, srccontinue);
  uint8_t h[128];
  srcblock(s, h, 128);
  if (s.ranout || h[0] != 10 || h[2] != 1)
    return readerror("em graph: Unable to Read Valid PCX Header\n");
  pcxpicture p;
  p.bits = h[3];
  p.planes = h[65];
  p.width = static_cast<int32_t>(le16(h + 8)) - static_cast<int32_t>(le16(h + 4)) + 1;
  p.height = static_cast<int32_t>(le16(h + 10)) - static_cast<int32_t>(le16(h + 6)) + 1;
  p.bytesperline = static_cast<int32_t>(le16(h + 66));
  if (p.bits != 1 && p.bits != 8) return readerror("em graph: Unable to Decode this PCX file\n");
  // One bit in up to four planes indexes the palette, as do eight bits in
  // one; eight bits in three or four planes are red, green, blue (and alpha).
  if (p.planes < 1 || p.planes > maxpcxplanes || (p.bits == 8 && p.planes == 2))
    return readerror("em graph: Unable to Decode this PCX file\n");
  if (p.width <= 0 || p.height <= 0)
    return readerror("em graph: Invalid Picture Size in %s\n", name);
  if (p.bytesperline > maxrowbytes) return readerror("em graph: Picture Too Wide in %s\n", name);
  // Every pixel of a row must lie in the decoded line.
  if (static_cast<int64_t>(p.bytesperline) * (8 / p.bits) < p.width)
    return readerror("em graph: Unable to Read Valid PCX Header\n");

  cleartables();
  auto headerpalette = [&h] {
    for (int i = 0; i < 16; ++i) {
      img.red[i] = h[16 + 3 * i];
      img.green[i] = h[17 + 3 * i];
      img.blue[i] = h[18 + 3 * i];
    }
  };
  int version = h[1];
  if (version == 0 || version == 2) {
    headerpalette();
  } else if (version == 3) {
    if (p.planes == 1) {
      img.red[1] = img.green[1] = img.blue[1] = 255;
    } else {
      for (int i = 0; i < 16; ++i) {
        img.red[i] = fixedpalette[i][0];
        img.green[i] = fixedpalette[i][1];
        img.blue[i] = fixedpalette[i][2];
      }
    }
  } else {
    // A 256-colour palette ends the file, after the marker byte 12.
    uint8_t pal[768];
    if (size >= 769 && srcseek(s, size - 769) && srcu1(s) == 12) {
      srcblock(s, pal, 768);
      for (int i = 0; i < 256; ++i) {
        img.red[i] = pal[3 * i];
        img.green[i] = pal[3 * i + 1];
        img.blue[i] = pal[3 * i + 2];
      }
    } else {
      headerpalette();
    }
  }
  if (!srcseek(s, 128) || !pcxrows(p, false) || !srcseek(s, 128))
    return readerror("em graph: Unexpected End of Picture Data in %s\n", name);
  beginimageframe(name, p.width, p.height, width, height);
  imagecall(p.width, p.height, false);
  pcxrows(p, true);
  endimageframe(name);
}

// ---------------------------------------------------------------------------
// MSP: a 32-byte header; version 1 rows are plain bits, version 2 rows are
// run-length coded, each of the length a table after the header gives.

void readmsp(FILE* f, const char* name, float width, float height) {
  int64_t size = filesize(f);
  bytesource& s = img.src;
  srcopenfile(s, f, name, srccontinue);
  uint8_t h[32];
  srcblock(s, h, 32);
  if (s.ranout) return readerror("em graph: Unable to Read Valid MSP Header\n");
  int version;
  if (std::memcmp(h, "DanM", 4) == 0)
    version = 1;
  else if (std::memcmp(h, "LinS", 4) == 0)
    version = 2;
  else
    return readerror("em graph: Unknown File Type\n");
  int32_t w = static_cast<int32_t>(le16(h + 4)), ht = static_cast<int32_t>(le16(h + 6));
  if (w == 0 || ht == 0) return readerror("em graph: Invalid Picture Size in %s\n", name);
  int32_t n = (w + 7) / 8;
  if (n > maxrowbytes) return readerror("em graph: Picture Too Wide in %s\n", name);
  int64_t need = 32;
  if (version == 1) {
    need += static_cast<int64_t>(n) * ht;
  } else {
    for (int32_t y = 0; y < ht; ++y) img.msprows[y] = static_cast<uint16_t>(srcle2(s));
    if (s.ranout) return readerror("em graph: Unable to Read MSP Row Table in %s\n", name);
    need += 2 * static_cast<int64_t>(ht);
    for (int32_t y = 0; y < ht; ++y) need += img.msprows[y];
  }
  if (need > size) return readerror("em graph: Unexpected End of Picture Data in %s\n", name);

  beginimageframe(name, w, ht, width, height);
  imagecall(w, ht, false);
  for (int32_t y = 0; y < ht; ++y) {
    if (version == 1) {
      srcblock(s, img.row, n);
      emithex(img.row, n);
      continue;
    }
    // Runs: a type byte 0, a count and the byte to repeat; any other type
    // byte counts the plain bytes that follow.  A row's code ends where its
    // table entry says, even inside a run; bytes past the row are dropped.
    std::memset(img.row, 0xFF, n);
    int32_t i = 0;
    for (int32_t left = img.msprows[y]; left > 0;) {
      uint32_t type = srcu1(s);
      --left;
      if (type == 0) {
        if (left < 2) {
          srcskip(s, left);
          break;
        }
        uint32_t count = srcu1(s), value = srcu1(s);
        left -= 2;
        for (; count > 0; --count, ++i)
          if (i < n) img.row[i] = static_cast<uint8_t>(value);
      } else {
        int32_t k = static_cast<int32_t>(type) < left ? static_cast<int32_t>(type) : left;
        left -= k;
        for (; k > 0; --k, ++i) {
          uint32_t b = srcu1(s);
          if (i < n) img.row[i] = static_cast<uint8_t>(b);
        }
      }
    }
    emithex(img.row, n);
  }
  endimageframe(name);
}

// ---------------------------------------------------------------------------
// BMP: a 14-byte file header, an information header (40 bytes or longer),
// the palette, then the rows bottom row first, each padded to 4 bytes.

void readbmp(FILE* f, const char* name, float width, float height) {
  int64_t size = filesize(f);
  bytesource& s = img.src;
  srcopenfile(s, f, name, srccontinue);
  uint8_t fh[14], ih[40];
  srcblock(s, fh, 14);
  if (s.ranout) return readerror("em graph: Unable to Read Valid BMP Header\n");
  srcblock(s, ih, 40);
  if (s.ranout) return readerror("em graph: Unable to Read Valid BMP Info\n");
  if (std::toupper(fh[0]) != 'B' || std::toupper(fh[1]) != 'M')
    return readerror("em graph: Unknown File Type\n");
  if (le32(ih + 16) != 0) return readerror("em graph: BMP Compressed Files Not Implemented\n");
  int32_t w = static_cast<int32_t>(le32(ih + 4)), ht = static_cast<int32_t>(le32(ih + 8));
  uint32_t bits = le16(ih + 14);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
    return readerror("em graph: Unable to Decode this BMP file\n");
  if (w <= 0 || ht <= 0) return readerror("em graph: Invalid Picture Size in %s\n", name);
  int64_t rowbits = static_cast<int64_t>(w) * bits;
  if (rowbits > maxbmprowbits) return readerror("em graph: Picture Too Wide in %s\n", name);
  int32_t rowbytes = static_cast<int32_t>(((rowbits + 7) / 8 + 3) / 4 * 4);

  // The palette follows the information header, whatever its length; the
  // rows begin where the file header says, or right after the palette
  // when it points before the palette's end.
  uint32_t colours = le32(ih + 32);
  if (colours == 0) colours = bits == 24 ? 0 : 1u << bits;
  if (colours > 256) colours = 256;
  int64_t infosize = le32(ih);
  int64_t palette = 14 + (infosize > 40 ? infosize : 40);
  int64_t paletteend = palette + 4 * static_cast<int64_t>(colours);
  int64_t data = le32(fh + 10) >= paletteend ? le32(fh + 10) : paletteend;
  if (data + static_cast<int64_t>(rowbytes) * ht > size || !srcseek(s, palette))
    return readerror("em graph: Unexpected End of Picture Data in %s\n", name);
  cleartables();
  for (uint32_t i = 0; i < colours; ++i) {
    img.blue[i] = static_cast<uint8_t>(srcu1(s));
    img.green[i] = static_cast<uint8_t>(srcu1(s));
    img.red[i] = static_cast<uint8_t>(srcu1(s));
    srcu1(s);
  }
  if (!srcseek(s, data)) return readerror("em graph: Unexpected End of Picture Data in %s\n", name);

  beginimageframe(name, w, ht, width, height);
  imagecall(w, ht, true);
  int32_t n = (w + 7) / 8;
  uint8_t* in = img.planes[0];
  for (int32_t y = 0; y < ht; ++y) {
    srcblock(s, in, rowbytes);
    std::memset(img.row, 0xFF, n);
    for (int32_t x = 0; x < w; ++x) {
      bool white;
      switch (bits) {
        case 1: white = whiteentry((in[x >> 3] >> (7 - (x & 7))) & 1u); break;
        case 4: white = whiteentry((in[x >> 1] >> (x & 1 ? 0 : 4)) & 15u); break;
        case 8: white = whiteentry(in[x]); break;
        default: white = in[3 * x] == 255 && in[3 * x + 1] == 255 && in[3 * x + 2] == 255;
      }
      if (!white) blackpixel(x);
    }
    emithex(img.row, n);
  }
  srcclose(s);
  endimageframe(name);
}

// The file's type by its extension, written in lower case; without one, the
// first of name.pcx, name.msp and name.bmp that exists along the figure path.
void includeimage(char* name, float width, float height) {
  size_t n = std::strlen(name);
  int kind = -1;
  if (n >= 5)
    for (int k = pcx; k <= bmp; ++k)
      if (std::strcmp(name + n - 4, extensions[k]) == 0) kind = k;
  FILE* f = nullptr;
  if (kind >= 0) {
    f = search(paths.figpath, name, "rb");
    if (!f) return readerror("em graph: Unable to Open File %s\n", name);
  } else {
    for (int k = pcx; k <= bmp && !f; ++k) {
      std::strcpy(name + n, extensions[k]);
      f = search(paths.figpath, name, "rb");
      if (f) kind = k;
    }
    if (!f) {
      name[n] = 0;
      messagef("em graph: %s: File not found", name);
      return;
    }
  }
  if (kind == pcx) readpcx(f, name, width, height);
  if (kind == msp) readmsp(f, name, width, height);
  if (kind == bmp) readbmp(f, name, width, height);
  srcclose(img.src);
}

const char* skipseparators(const char* p) {
  while (iswhite(*p) || *p == ',') ++p;
  return p;
}

}  // namespace

// The text after "graph": the file name, up to white space or a comma, then
// optionally a width and a height with units, separated by white space or
// commas.
void emimage(char* text) {
  const char* p = text;
  while (iswhite(*p)) ++p;
  const char* start = p;
  while (*p && !iswhite(*p) && *p != ',') ++p;
  size_t length = static_cast<size_t>(p - start);
  float width = -1.0f, height = -1.0f;
  p = skipseparators(p);
  if (*p) {
    float value = -1.0f;
    char unit[3] = "";
    scanwidth(p, value, unit);
    width = emwidth(value, unit);
    while (*p && !iswhite(*p) && *p != ',') ++p;
    p = skipseparators(p);
    if (*p) {
      value = -1.0f;
      unit[0] = 0;
      scanwidth(p, value, unit);
      height = emwidth(value, unit) * drv.vres / drv.hres;
    }
  }
  if (length == 0) return readerror("em graph: no file given\n");
  if (length > static_cast<size_t>(maxpicturename))
    return readerror("em graph: File Name Too Long\n");
  char name[maxpicturename + 5];
  std::memcpy(name, start, length);
  name[length] = 0;
  if (!documentfile(name)) return;
  includeimage(name, width, height);
}
