// em:graph pictures: the frame and image call written for PCX, MSP and BMP
// files, the white-or-black rule for every palette kind, sizes and scaling,
// the extension search, and damaged files, which must give a message and
// no frame at all (the image operator would otherwise read the page
// description after a short picture as its data).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/paths.h"
#include "driver/driver.h"
#include "dvi/dvi.h"
#include "output/output.h"
#include "specials/specials.h"
#include "testutil.h"

namespace {

using bytes = std::string;

void le16(bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 255);
  b[at + 1] = static_cast<char>(v >> 8 & 255);
}
void le32(bytes& b, size_t at, uint32_t v) {
  le16(b, at, v & 0xFFFF);
  le16(b, at + 2, v >> 16);
}

// A PCX file: rows[y][plane] is the line of that plane (bytes per line =
// its length), each byte written as a run of one.  palette16 goes into the
// header; palette256, when given, after the marker 12 at the end.
struct pcxfile {
  int version = 5, bits = 1, planes = 1;
  int32_t width = 0, height = 0;
  std::vector<std::vector<bytes>> rows;
  bytes palette16 = bytes(48, '\0');
  bytes palette256;
  int32_t bytesperline = -1;  // -1: the lines' length

  bytes str() const {
    bytes b(128, '\0');
    b[0] = 10;
    b[1] = static_cast<char>(version);
    b[2] = 1;
    b[3] = static_cast<char>(bits);
    le16(b, 8, static_cast<uint32_t>(width - 1));
    le16(b, 10, static_cast<uint32_t>(height - 1));
    b.replace(16, 48, palette16);
    b[65] = static_cast<char>(planes);
    int32_t bpl = bytesperline >= 0 ? bytesperline
                  : rows.empty()    ? 0
                                    : static_cast<int32_t>(rows[0][0].size());
    le16(b, 66, static_cast<uint32_t>(bpl));
    for (auto& row : rows)
      for (auto& line : row)
        for (char c : line) {
          b += static_cast<char>(0xC1);
          b += c;
        }
    if (!palette256.empty()) b += '\x0c' + palette256;
    return b;
  }
};

// An MSP file; version 2 rows are given already coded.
bytes msp(int version, uint32_t w, uint32_t h, const std::vector<bytes>& rows) {
  bytes b(32, '\0');
  b.replace(0, 4, version == 1 ? "DanM" : "LinS");
  le16(b, 4, w);
  le16(b, 6, h);
  if (version == 2) {
    bytes table(2 * rows.size(), '\0');
    for (size_t i = 0; i < rows.size(); ++i)
      le16(table, 2 * i, static_cast<uint32_t>(rows[i].size()));
    b += table;
  }
  for (const bytes& r : rows) b += r;
  return b;
}

// A BMP file with a 40-byte information header (or infosize bytes), its
// palette (blue, green, red, 0 each) and rows given bottom row first,
// padded here to 4 bytes.
struct bmpfile {
  int32_t width = 0, height = 0;
  int bits = 1;
  uint32_t compression = 0, colours = 0, infosize = 40;
  bytes palette;            // 4 bytes per entry
  std::vector<bytes> rows;  // unpadded
  int32_t gap = 0;          // bytes between palette and data (offset field follows)

  bytes str() const {
    bytes b(14 + infosize, '\0');
    b[0] = 'B';
    b[1] = 'M';
    uint32_t offset = 14 + infosize + static_cast<uint32_t>(palette.size() + gap);
    le32(b, 10, offset);
    le32(b, 14, infosize);
    le32(b, 18, static_cast<uint32_t>(width));
    le32(b, 22, static_cast<uint32_t>(height));
    le16(b, 26, 1);
    le16(b, 28, static_cast<uint32_t>(bits));
    le32(b, 30, compression);
    le32(b, 46, colours);
    b += palette + bytes(gap, '\x55');
    for (bytes r : rows) {
      while (r.size() % 4) r += '\0';
      b += r;
    }
    return b;
  }
};

const bytes blackwhite = bytes("\0\0\0\xff\xff\xff", 6) + bytes(42, '\0');

// A 1-bit PCX of w x h pixels, all white.
pcxfile whitepcx(int32_t w, int32_t h) {
  pcxfile p;
  p.width = w;
  p.height = h;
  p.palette16 = blackwhite;
  p.rows.assign(h, {bytes((w + 7) / 8, '\xff')});
  return p;
}

class emgraphtest : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
    captureoutput();
    drv.mag = 1000;
    drv.silent = true;
    dir_ = maketempdir();
    paths.figpath = dir_.c_str();
    // The PostScript point at the DVI position: nothing written for it.
    pg.hpixel = pg.vpixel = out.pshpos = out.psvpos = 0;
  }
  void file(const std::string& name, const bytes& b) { writefile(dir_ + "/" + name, b); }
  void special(const std::string& text) {
    std::string buf = text;
    findspecial(buf.data(), 2)->second(buf.data());
  }
  // The picture's hexadecimal data: what stands between "image" and "grestore".
  std::string data() {
    std::string ps = output();
    size_t a = ps.find("image ");
    size_t b = ps.find("grestore");
    if (a == std::string::npos || b == std::string::npos) return "?";
    std::string d;
    for (size_t i = a + 6; i < b; ++i)
      if (ps[i] != ' ' && ps[i] != '\n') d += ps[i];
    return d;
  }
  // The calls before the data, blanks and line ends as single spaces.
  std::string call() {
    std::string ps = output(), s;
    size_t b = ps.find("image ");
    if (b == std::string::npos) return "?";
    for (size_t i = 0; i < b + 5; ++i) {
      bool blank = ps[i] == ' ' || ps[i] == '\n';
      if (blank && (s.empty() || s.back() == ' ')) continue;
      s += blank ? ' ' : ps[i];
    }
    return s;
  }

  std::string dir_;
};

TEST_F(emgraphtest, PcxPictureAtOneDotPerPixel) {
  file("pic.pcx", whitepcx(100, 50).str());
  special("em:graph pic.pcx");
  // W is the pixel width: the image operator reads 13 bytes per row, the
  // bytes of a row; the picture covers 100 x 50 dots.
  EXPECT_EQ(call(),
            "@beginspecial @setspecial %%BeginDocument: pic.pcx_via_em:graph gsave 24 12 scale "
            "/picstr 13 string def 100 50 1 [ 100 0 0 -50 0 0 ] {currentfile picstr readhexstring "
            "pop} image");
  EXPECT_EQ(data(), std::string(50 * 13 * 2, 'F'));
  std::string ps = output();
  EXPECT_EQ(ps.substr(ps.find("grestore")), "grestore\n%%EndDocument\n\n@endspecial");
  EXPECT_EQ(errtext(), "");
}

TEST_F(emgraphtest, WholeFrameOfATinyPicture) {
  pcxfile p = whitepcx(10, 2);
  p.rows[1] = {bytes("\x55\x40", 2)};  // black, white, ... by the palette
  file("tiny.pcx", p.str());
  pg.hpixel = 7;
  pg.vpixel = 8;
  special("em:graph tiny.pcx");
  // Rows keep 1 (white) in the bits no pixel reaches; a size that is not a
  // whole number of points keeps its hundredths.
  std::string start =
      "7 8 a @beginspecial @setspecial\n%%BeginDocument: tiny.pcx_via_em:graph\ngsave ";
  EXPECT_EQ(output().substr(0, start.size()), start);
  EXPECT_EQ(call(),
            "7 8 a @beginspecial @setspecial %%BeginDocument: tiny.pcx_via_em:graph gsave 2.40 "
            "0.48 scale /picstr 2 string def 10 2 1 [ 10 0 0 -2 0 0 ] {currentfile picstr "
            "readhexstring pop} image");
  EXPECT_EQ(data(), "FFFF557F");
}

TEST_F(emgraphtest, SizesInUnits) {
  struct {
    const char* args;
    int vres;
    const char* scale;
  } cases[] = {
      {"pic.pcx,2in,1in", 300, "144 72 scale"},
      {"pic.pcx 72bp 36bp", 300, "72 36 scale"},
      {"pic.pcx, 1in", 300, "72 12 scale"},  // the height keeps its pixels
      {"pic.pcx,3cm,15mm", 300, "85.04 42.52 scale"},
      {"pic.pcx,2in,1in", 600, "144 72 scale"},  // the height in vertical dots
      {"pic.pcx,2,1in", 300, "24 72 scale"},     // no unit: no width
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.args);
    restart();
    file("pic.pcx", whitepcx(100, 50).str());
    drv.vres = static_cast<int16_t>(c.vres);
    special(std::string("em:graph ") + c.args);
    EXPECT_NE(call().find(std::string("gsave ") + c.scale), std::string::npos) << call();
  }
}

TEST_F(emgraphtest, PcxPalettes) {
  // Version 3, four planes: the fixed 16 colours, where only 15 is white.
  pcxfile p;
  p.version = 3;
  p.planes = 4;
  p.width = 2;
  p.height = 1;
  // pixel 0 uses entry 15 (all four planes set), pixel 1 entry 8 (plane 3)
  p.rows = {{bytes("\x80", 1), bytes("\x80", 1), bytes("\x80", 1), bytes("\xc0", 1)}};
  file("fixed.pcx", p.str());
  special("em:graph fixed.pcx");
  EXPECT_EQ(data(), "BF");
  // 8 bits: the palette after the marker, or without it the header's 16.
  pcxfile q;
  q.bits = 8;
  q.width = 3;
  q.height = 1;
  q.palette16 = bytes(48, '\0');
  q.palette16.replace(9, 3, "\xff\xff\xff");  // header entry 3 white
  q.rows = {{bytes("\x03\x04\xc8", 3)}};
  bytes pal(768, '\0');
  pal.replace(3 * 4, 3, "\xff\xff\xff");    // entry 4 white
  pal.replace(3 * 200, 3, "\xff\xff\xff");  // entry 200 white
  // Without the marker (here a file long enough to hold a palette, whose
  // byte 769 before the end is 0) the header's entries count.
  restart();
  file("header.pcx", q.str() + bytes(800, '\0'));
  special("em:graph header.pcx");
  EXPECT_EQ(data(), "9F");  // 100 11111: entry 3 white only
  restart();
  q.palette256 = pal;
  file("end.pcx", q.str());
  special("em:graph end.pcx");
  EXPECT_EQ(data(), "7F");  // 011 11111: entries 4 and 200 white
  // Version 3 with one plane: 0 black, 1 white.
  restart();
  pcxfile r = whitepcx(8, 1);
  r.version = 3;
  r.palette16 = bytes(48, '\0');
  r.rows = {{bytes("\x0f", 1)}};
  file("mono.pcx", r.str());
  special("em:graph mono.pcx");
  EXPECT_EQ(data(), "0F");
  // Eight bits in three planes are red, green and blue.
  restart();
  pcxfile t;
  t.bits = 8;
  t.planes = 3;
  t.width = 2;
  t.height = 1;
  t.rows = {{bytes("\xff\xff", 2), bytes("\xff\xff", 2), bytes("\xff\xfe", 2)}};
  file("rgb.pcx", t.str());
  special("em:graph rgb.pcx");
  EXPECT_EQ(data(), "BF");
  EXPECT_EQ(errtext(), "");
}

TEST_F(emgraphtest, MspVersionsOneAndTwo) {
  file("one.msp", msp(1, 12, 2, {bytes("\x12\x3f", 2), bytes("\xab\xcd", 2)}));
  special("em:graph one.msp");
  EXPECT_EQ(data(), "123FABCD");  // rows as they are
  EXPECT_NE(call().find("12 2 1 [ 12 0 0 -2 0 0 ]"), std::string::npos);
  restart();
  // Rows: empty (white); a run of 3 zero bytes cut to the row's 2; plain
  // bytes, the third dropped.
  file("two.msp", msp(2, 16, 3, {bytes(), bytes("\x00\x03\x00", 3), bytes("\x03\x12\x34\x56", 4)}));
  special("em:graph two.msp");
  EXPECT_EQ(data(), "FFFF00001234");
  EXPECT_EQ(errtext(), "");
}

TEST_F(emgraphtest, BmpRowsBottomFirstAndColours) {
  // Ten pixels of one bit: two bytes per row, the last 6 bits white.
  bmpfile b;
  b.width = 10;
  b.height = 2;
  b.palette = bytes("\0\0\0\0\xff\xff\xff\0", 8);
  b.rows = {bytes("\x00\x00", 2), bytes("\xff\xc0", 2)};  // bottom row black, top row white
  file("ten.bmp", b.str());
  special("em:graph ten.bmp");
  EXPECT_NE(call().find("/picstr 2 string def 10 2 1 [ 10 0 0 2 0 2 ]"), std::string::npos)
      << call();
  EXPECT_EQ(data(), "003FFFFF");
  // 24 bits: a pixel's own colour, white only when all three are 255.
  restart();
  bmpfile c;
  c.width = 3;
  c.height = 1;
  c.bits = 24;
  c.rows = {bytes("\xff\xff\xff\xfe\xff\xff\xff\xff\xff", 9)};
  file("rgb.bmp", c.str());
  special("em:graph rgb.bmp");
  EXPECT_EQ(data(), "BF");
  // 4 and 8 bits index the palette; entries past the palette are black.
  restart();
  bmpfile d;
  d.width = 4;
  d.height = 1;
  d.bits = 4;
  d.colours = 2;
  d.palette = bytes("\xff\xff\xff\0\xff\xff\xfe\0", 8);  // 0 white, 1 not quite
  d.rows = {bytes("\x01\x0f", 2)};
  file("four.bmp", d.str());
  special("em:graph four.bmp");
  EXPECT_EQ(data(), "AF");
  restart();
  bmpfile e;
  e.width = 3;
  e.height = 1;
  e.bits = 8;
  e.colours = 0;  // 256 entries
  e.palette = bytes(1024, '\0');
  e.palette.replace(4 * 200, 3, "\xff\xff\xff");
  e.rows = {bytes("\xc8\x00\xc8", 3)};
  file("eight.bmp", e.str());
  special("em:graph eight.bmp");
  EXPECT_EQ(data(), "BF");
  EXPECT_EQ(errtext(), "");
}

TEST_F(emgraphtest, BmpPaletteFollowsTheInformationHeader) {
  // A 124-byte information header and data further on than the palette's
  // end: the palette is read after the header, the rows where the file
  // header says they are.
  bmpfile b;
  b.width = 8;
  b.height = 1;
  b.infosize = 124;
  b.gap = 10;
  b.palette = bytes("\xff\xff\xff\0\0\0\0\0", 8);  // 0 white, 1 black
  b.rows = {bytes("\x0f", 1)};
  file("v5.bmp", b.str());
  special("em:graph v5.bmp");
  EXPECT_EQ(data(), "F0");
  EXPECT_EQ(errtext(), "");
}

TEST_F(emgraphtest, ExtensionSearch) {
  file("pic.pcx", whitepcx(8, 1).str());
  file("pic.bmp", bmpfile{8, 1, 1, 0, 0, 40, bytes(8, '\0'), {bytes(1, '\0')}, 0}.str());
  file("only.bmp", bmpfile{8, 1, 1, 0, 0, 40, bytes(8, '\0'), {bytes(1, '\0')}, 0}.str());
  special("em:graph pic");
  EXPECT_NE(output().find("%%BeginDocument: pic.pcx_via_em:graph"), std::string::npos);
  restart();
  file("pic.pcx", whitepcx(8, 1).str());
  file("only.bmp", bmpfile{8, 1, 1, 0, 0, 40, bytes(8, '\0'), {bytes(1, '\0')}, 0}.str());
  special("em:graph only");
  EXPECT_NE(output().find("%%BeginDocument: only.bmp_via_em:graph"), std::string::npos);
  restart();
  file("pic.pcx", whitepcx(8, 1).str());
  // An extension in capitals is not one: PIC.PCX.pcx and so on are looked for.
  special("em:graph PIC.PCX");
  special("em:graph missing.pcx");
  special("em:graph");
  special("em:graph ,1in");
  special("em:graph " + std::string(80, 'x'));
  EXPECT_EQ(output(), "");
  EXPECT_EQ(errtext(),
            "zarvo: em graph: PIC.PCX: File not found\n"
            "em graph: Unable to Open File missing.pcx\n"
            "em graph: no file given\n"
            "em graph: no file given\n"
            "em graph: File Name Too Long\n");
}

TEST_F(emgraphtest, NameAndSizeOnTheConsole) {
  drv.silent = false;
  drv.debugmask = 1;
  file("pic.pcx", whitepcx(8, 4).str());
  special("em:graph pic.pcx,0.1in");
  EXPECT_EQ(errtext(),
            "<pic.pcx\n"
            "em graph: pic.pcx width  8 pixels scaled to 30.0 pixels\n"
            "em graph: pic.pcx height 4 pixels scaled to 4.0 pixels\n"
            ">");
  EXPECT_EQ(drv.errcolumn, 9);
}

TEST_F(emgraphtest, NoCommentsWithoutStructuredComments) {
  drv.nocomments = true;
  file("pic.pcx", whitepcx(8, 1).str());
  special("em:graph pic.pcx");
  EXPECT_EQ(output().find("%%"), std::string::npos);
  EXPECT_NE(output().find("@endspecial"), std::string::npos);
}

// Damaged and unusable files: each one a message and nothing written.
TEST_F(emgraphtest, DamagedFilesGiveAMessageAndNoFrame) {
  pcxfile pcx = whitepcx(16, 4);
  bytes good = pcx.str();
  auto patched = [](bytes b, size_t at, const bytes& with) {
    return b.replace(at, with.size(), with);
  };
  pcxfile wide = pcx;
  wide.bytesperline = 5000;
  pcxfile narrow = pcx;
  narrow.bytesperline = 1;  // 8 pixels a line for 16 pixels
  bmpfile bmp;
  bmp.width = 16;
  bmp.height = 4;
  bmp.palette = bytes(8, '\0');
  bmp.rows.assign(4, bytes(2, '\0'));
  bytes goodbmp = bmp.str();
  auto bmpwith = [&](auto change) {
    bmpfile b = bmp;
    change(b);
    return b.str();
  };
  bytes v2 = msp(2, 16, 2, {bytes("\x02\x00\x00", 3), bytes("\x02\x00\x00", 3)});
  struct {
    const char* name;
    bytes file;
    std::string message;
  } cases[] = {
      {"pic.pcx", good.substr(0, 60), "Unable to Read Valid PCX Header"},
      {"pic.pcx", patched(good, 0, "\x0b"), "Unable to Read Valid PCX Header"},
      {"pic.pcx", patched(good, 2, bytes(1, '\0')), "Unable to Read Valid PCX Header"},
      {"pic.pcx", patched(good, 3, "\x04"), "Unable to Decode this PCX file"},
      {"pic.pcx", patched(good, 65, "\x05"), "Unable to Decode this PCX file"},
      {"pic.pcx", patched(good, 65, bytes(1, '\0')), "Unable to Decode this PCX file"},
      {"pic.pcx", patched(patched(good, 3, "\x08"), 65, "\x02"), "Unable to Decode this PCX file"},
      {"pic.pcx", patched(good, 4, "\x10"), "Invalid Picture Size in pic.pcx"},  // width 0
      {"pic.pcx", patched(good, 4, "\x40"), "Invalid Picture Size in pic.pcx"},  // width -48
      {"pic.pcx", patched(good, 6, "\x09"), "Invalid Picture Size in pic.pcx"},  // height -5
      {"pic.pcx", patched(good, 8, bytes("\xfe\xff", 2)), "Unable to Read Valid PCX Header"},
      {"pic.pcx", wide.str(), "Picture Too Wide in pic.pcx"},
      {"pic.pcx", narrow.str(), "Unable to Read Valid PCX Header"},
      {"pic.pcx", good.substr(0, good.size() - 3), "Unexpected End of Picture Data in pic.pcx"},
      {"pic.pcx", patched(good, 10, bytes("\xff\x7f", 2)),
       "Unexpected End of Picture Data in pic.pcx"},
      {"pic.msp", bytes("DanM", 4), "Unable to Read Valid MSP Header"},
      {"pic.msp", patched(msp(1, 16, 1, {bytes(2, '\0')}), 0, "Dan!"), "Unknown File Type"},
      {"pic.msp", msp(1, 0, 1, {}), "Invalid Picture Size in pic.msp"},
      {"pic.msp", msp(1, 16, 0, {}), "Invalid Picture Size in pic.msp"},
      {"pic.msp", msp(1, 40000, 1, {}), "Picture Too Wide in pic.msp"},
      {"pic.msp", msp(1, 16, 3, {bytes(2, '\0'), bytes(2, '\0')}),
       "Unexpected End of Picture Data in pic.msp"},
      {"pic.msp", v2.substr(0, 34), "Unable to Read MSP Row Table in pic.msp"},
      {"pic.msp", v2.substr(0, v2.size() - 1), "Unexpected End of Picture Data in pic.msp"},
      {"pic.bmp", goodbmp.substr(0, 10), "Unable to Read Valid BMP Header"},
      {"pic.bmp", goodbmp.substr(0, 40), "Unable to Read Valid BMP Info"},
      {"pic.bmp", patched(goodbmp, 0, "XM"), "Unknown File Type"},
      {"pic.bmp", bmpwith([](bmpfile& b) { b.compression = 1; }),
       "BMP Compressed Files Not Implemented"},
      {"pic.bmp", bmpwith([](bmpfile& b) { b.compression = 3; }),
       "BMP Compressed Files Not Implemented"},
      {"pic.bmp", bmpwith([](bmpfile& b) { b.bits = 16; }), "Unable to Decode this BMP file"},
      {"pic.bmp", bmpwith([](bmpfile& b) { b.width = 0; }), "Invalid Picture Size in pic.bmp"},
      {"pic.bmp", bmpwith([](bmpfile& b) { b.height = -4; }), "Invalid Picture Size in pic.bmp"},
      {"pic.bmp", bmpwith([](bmpfile& b) { b.width = 32768; }), "Picture Too Wide in pic.bmp"},
      {"pic.bmp", bmpwith([](bmpfile& b) {
         b.bits = 24;
         b.width = 1366;
       }),
       "Picture Too Wide in pic.bmp"},
      {"pic.bmp", goodbmp.substr(0, goodbmp.size() - 1),
       "Unexpected End of Picture Data in pic.bmp"},
      {"pic.bmp", bmpwith([](bmpfile& b) { b.height = 0x7fffffff; }),
       "Unexpected End of Picture Data in pic.bmp"},
      {"pic.bmp", patched(goodbmp, 14, "\xf0\xff\xff\xff"),
       "Unexpected End of Picture Data in pic.bmp"},
      {"pic.bmp", bmpwith([](bmpfile& b) { b.colours = 1000000; }),
       "Unexpected End of Picture Data in pic.bmp"},
  };
  int i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(i++) + " " + c.message);
    restart();
    file(c.name, c.file);
    special(std::string("em:graph ") + c.name + ",1in,1in");
    EXPECT_EQ(output(), "");
    EXPECT_EQ(errtext(), "em graph: " + c.message + "\n");
  }
}

// The largest pictures the buffers hold are read whole.
TEST_F(emgraphtest, PicturesAtTheBufferLimits) {
  bmpfile b;
  b.bits = 24;
  b.width = 1365;  // 32760 bits a row
  b.height = 1;
  b.rows = {bytes(3 * 1365, '\xff')};
  file("wide.bmp", b.str());
  special("em:graph wide.bmp");
  EXPECT_EQ(data(), std::string(2 * 171, 'F'));
  restart();
  file("wide.msp", msp(1, 32768, 1, {bytes(4096, '\x0f')}));
  special("em:graph wide.msp");
  std::string want;
  for (int k = 0; k < 4096; ++k) want += "0F";
  EXPECT_EQ(data(), want);
  restart();
  pcxfile p = whitepcx(32768, 1);
  p.planes = 4;
  p.rows = {{bytes(4096, '\xff'), bytes(4096, '\xff'), bytes(4096, '\xff'), bytes(4096, '\x00')}};
  p.palette16.replace(21, 3, "\xff\xff\xff");  // entry 7 white
  file("wide.pcx", p.str());
  special("em:graph wide.pcx");
  EXPECT_EQ(data(), std::string(2 * 4096, 'F'));
  EXPECT_EQ(errtext(), "");
}

}  // namespace

namespace {

// Mutations of real pictures (the corpus's, and MSP files made here): each
// is read as a PCX, an MSP and a BMP file.  Whatever the bytes, a reader
// either writes nothing but a message, or a whole frame whose image data
// are exactly the rows the image call announces.
class mutatedpictures : public emgraphtest {
 protected:
  // The rows' bytes the call announces and the hex digits that follow it,
  // or false when the output is not one whole frame.
  bool wholeframe(const std::string& ps) {
    size_t at = ps.find("/picstr ");
    if (at == std::string::npos) return false;
    long n = 0, w = 0, h = 0;
    if (std::sscanf(ps.c_str() + at, "/picstr %ld string def %ld %ld", &n, &w, &h) != 3)
      return false;
    if (n != (w + 7) / 8) return false;
    size_t a = ps.find("image ", at), b = ps.find("grestore", at);
    if (a == std::string::npos || b == std::string::npos) return false;
    long digits = 0;
    for (size_t i = a + 6; i < b; ++i)
      if (std::isxdigit(static_cast<unsigned char>(ps[i]))) ++digits;
    return digits == 2 * n * h && ps.size() >= 11 &&
           ps.compare(ps.size() - 11, 11, "@endspecial") == 0;
  }
};

uint32_t nextrandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// One mutation: bytes overwritten (often in the header, with values at the
// edges of their fields), cut short or grown.
std::string mutate(std::string b, uint32_t& r) {
  static const char* const edges[] = {"\x00", "\xff", "\x7f", "\x80",
                                      "\x01", "\x0c", "\xc0", "\x3f"};
  int changes = 1 + nextrandom(r) % 4;
  for (int k = 0; k < changes && !b.empty(); ++k) {
    switch (nextrandom(r) % 5) {
      case 0:
      case 1: {  // a byte of the first 128 (the headers) set to an edge value
        size_t at = nextrandom(r) % std::min<size_t>(b.size(), 128);
        b[at] = edges[nextrandom(r) % 8][0];
        break;
      }
      case 2:
        b[nextrandom(r) % b.size()] = static_cast<char>(nextrandom(r));
        break;
      case 3:
        b.resize(nextrandom(r) % b.size());
        break;
      default:
        b += std::string(nextrandom(r) % 64, static_cast<char>(nextrandom(r)));
    }
  }
  return b;
}

TEST_F(mutatedpictures, ReadersWriteAWholeFrameOrNothing) {
  // Without the corpus's pictures the test runs on its own two seeds only,
  // which a run that must check everything does not accept.
  if (noskip()) REQUIRE_SHARED();
  std::vector<std::string> seeds;
  if (!shareddir().empty()) {
    for (const char* name :
         {"both.bmp", "bw1-im.pcx", "bw1-nb.bmp", "bw1-nb.pcx", "c16-nb.pcx", "c256-im.pcx",
          "c256-nb.pcx", "c4-im.bmp", "c4-nb.bmp", "c4-v5.bmp", "c8-nb.bmp", "c8-rle.bmp",
          "narrow10.bmp", "rgb24-im.bmp", "rgb24-im.pcx", "rgb24-nb.bmp"})
      seeds.push_back(readfile(shareddir() + "/corpus/images/" + name));
  }
  seeds.push_back(msp(1, 20, 3, {bytes(3, '\x0f'), bytes(3, '\xf0'), bytes(3, '\0')}));
  seeds.push_back(msp(2, 20, 3, {bytes("\0\x03\x0f", 3), bytes("\x02\xf0\x01", 3), bytes()}));
  uint32_t r = 12345;
  int frames = 0, refused = 0;
  for (const std::string& seed : seeds) {
    for (int i = 0; i < 150; ++i) {
      std::string b = i == 0 ? seed : mutate(seed, r);
      for (const char* name : {"m.pcx", "m.msp", "m.bmp"}) {
        // One run after the other, as in a document: the readers keep
        // nothing from one picture for the next.
        captureoutput();
        size_t seen = errtext().size();
        file(name, b);
        special(std::string("em:graph ") + name + ",1in,0.5in");
        std::string ps = output(), err = errtext().substr(seen);
        if (ps.empty()) {
          ++refused;
          EXPECT_EQ(err.rfind("em graph: ", 0), 0u) << name << " " << i << ": " << err;
        } else {
          ++frames;
          EXPECT_TRUE(wholeframe(ps))
              << name << " mutation " << i << " of a seed of " << seed.size() << " bytes";
        }
      }
    }
  }
  std::printf("%d whole frames, %d refused\n", frames, refused);
  // Both outcomes are exercised.
  EXPECT_GT(frames, 100);
  EXPECT_GT(refused, 100);
}

}  // namespace
