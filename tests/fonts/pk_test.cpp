// PK fonts: standard sizes, the search order with its warnings, the three
// packet forms, the glyph pool and every structural error.
#include <algorithm>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <string>
#include <vector>

#include "base/paths.h"
#include "driver/config.h"
#include "driver/driver.h"
#include "dvi/dvi.h"
#include "dvibuilder.h"
#include "fliwriter.h"
#include "fonts/fonts.h"
#include "gsrender.h"
#include "pkwriter.h"
#include "testutil.h"
#include "tfmwriter.h"

namespace {

// A size is pulled to a table entry when it is close enough, and the allowed distance grows with
// the size: 330 goes to 329 but 331 stays, while 1552 goes to 1548 and 1553 stays. The table holds
// the half magsteps of 300 between the end marks 0 and 99999999.
TEST(sizefit, roundstostandardsizesat300dpi) {
  resetall();
  struct {
    uint16_t in, want;
  } cases[] = {{300, 300}, {328, 329}, {330, 329}, {331, 331}, {301, 300}, {299, 300},
               {360, 360}, {1548, 1548}, {1552, 1548}, {1553, 1553}, {100, 100}};
  for (auto& c : cases) EXPECT_EQ(sizefit(c.in), c.want) << c.in;
  std::vector<int32_t> table(fonts.magsizes, fonts.magsizes + fonts.nmagsizes);
  EXPECT_EQ(table, (std::vector<int32_t>{0, 300, 329, 360, 432, 518, 622, 746, 896, 1075, 1290,
                                         1548, 99999999}));
}

// The header bytes before the raster of a stored packet, by form.
int32_t headerlen(const uint8_t* packet) {
  // The low three bits of the flag byte choose the form. After that byte come width, height and
  // two offsets of 1, 2 or 4 bytes each, which makes 1 + 4*1 = 5, 1 + 4*2 = 9 or 1 + 4*4 = 17.
  int form = packet[0] & 7;
  return form < 4 ? 5 : form < 7 ? 9 : 17;
}

// Reads a big-endian number of 1 to 4 bytes. A signed one narrower than 4 bytes has its range
// subtracted when the top bit is set: 0xFD in one byte is 253 - 256 = -3. At 4 bytes the final
// cast does this, and the width test also keeps the shift below 32 bits.
int32_t field(const uint8_t* p, int width, bool sign) {
  uint32_t v = 0;
  for (int i = 0; i < width; i++) v = v << 8 | p[i];
  if (sign && width < 4 && (v & (1u << (8 * width - 1)))) v -= 1u << (8 * width);
  return int32_t(v);
}

// The fixture's scales make the numbers easy to follow: a TFM width of 1 << 20 is 1.0 times the
// design size, thus 655360 DVI units, thus 10 pixels. Tests write PK files into dir, load them
// through readpkfont and look at the character records.
class pktest : public zarvotest {
 protected:
  std::string dir;
  // Owns the records from newfont; they are deleted in TearDown, so a test must not delete one
  // itself.
  std::vector<fontrec*> made;
  fontrec* font = nullptr;
  // How much of the captured error text newtext has already handed out.
  size_t seen = 0;

  void SetUp() override {
    zarvotest::SetUp();
    dir = maketempdir();
    // Both paths point into the string dir, which therefore must not change during a test.
    paths.pkpath = dir.c_str();
    paths.tfmpath = dir.c_str();
    drv.silent = true;
    // Turns the design size in the file, which has 20 fraction bits, into DVI units: 10 << 20
    // divided by 16 is 655360.
    pg.tfmconv = 1.0 / 16;
    pg.hpixconv = 1.0 / 65536;   // one pixel per 65536 DVI units
    // The largest design size difference, in DVI units, that passes without a warning.
    pg.sizetolerance = 273;
    font = newfont("foo", 300);
  }
  void TearDown() override {
    for (fontrec* f : made) delete f;
    zarvotest::TearDown();
  }
  // The record keeps the pointer to name, so the caller's string must live as long as the font is
  // used. Wanted and found size start equal; a test that needs a scaled font changes gotdpi, or
  // lets the search do so.
  fontrec* newfont(const char* name, uint16_t dpi) {
    fontrec* f = new fontrec{};
    made.push_back(f);
    f->name = name;
    f->area = "";
    f->atsize = 655360;
    f->dsize = 655360;
    f->wantdpi = f->gotdpi = dpi;
    return f;
  }
  // Returns the messages since the previous call, which lets one test check several loads one by
  // one.
  std::string newtext() {
    std::string t = errtext();
    std::string n = t.substr(seen);
    seen = t.size();
    return n;
  }
  // A failed ASSERT here ends just this helper; the test itself carries on and then fails at the
  // load.
  void write(const std::string& name, const pkdesc& desc) {
    ASSERT_TRUE(writepk(dir + "/" + name, desc));
  }
  // The glyph of ch unpacked, as rows of text.
  std::vector<std::string> unpack(const charrec& ch) {
    const uint8_t* p = ch.packet;
    // The same flag bits as in headerlen give the width of each size field, so w and h are read
    // with the width that the packet was stored with.
    int form = p[0] & 7, width = form < 4 ? 1 : form < 7 ? 2 : 4;
    int32_t w = field(p + 1, width, false), h = field(p + 1 + width, width, false);
    int32_t head = headerlen(p);
    // Rows are padded to whole 16-bit words: the ring, 8 x 7, takes 2 * 1 * 7 = 14 bytes. The
    // extra byte keeps the buffer from being empty when w or h is 0.
    std::vector<uint8_t> buf(2 * ((w + 15) / 16) * h + 1, 0);
    // Passes the raster without its header, together with its exact length, so that expandraster
    // can tell when the data runs out.
    expandraster(p + head, ch.packetlen - head, buf.data(), w, h, p[0]);
    return bitmaprows(buf.data(), w, h);
  }
};

pkglyph glyph(int code, std::vector<std::string> rows, pkform form = pkform::automatic) {
  pkglyph g;
  g.code = code;
  g.tfm = 1 << 20;   // 10 pixels
  // The escapement has 16 fraction bits, so this is 10 pixels and agrees with the TFM width above.
  g.dx = 10 << 16;
  g.rows = std::move(rows);
  g.form = form;
  return g;
}

// Three equal rows in the middle give the run-length encoder something to repeat, and the 56
// pixels make exactly 7 bytes as a plain bitmap.
const std::vector<std::string> ring = {
    "..****..", ".*....*.", "*......*", "*......*", "*......*", ".*....*.", "..****.."};

TEST_F(pktest, threepacketformsarestoredandunpack) {
  pkdesc s;
  s.glyphs = {glyph(65, ring, pkform::shortform), glyph(66, ring, pkform::extshort),
              glyph(200, ring, pkform::longform)};
  // A different escapement for each glyph shows that the value is read from the right place in
  // each packet form.
  s.glyphs[1].dx = 11 << 16;
  s.glyphs[2].dx = 0x78000;   // 7.5 pixels: the high half of dx + 32768 is 8
  s.glyphs[2].hoff = -3;
  s.glyphs[2].encoding = pkencoding::bitmap;
  s.trailer = {246, 246, 1, 2, 3};   // junk after the postamble is not read
  // The preamble is made apart from the packets so that other commands can be put between them;
  // the loader has to step over each by its own length to find the first character.
  std::vector<uint8_t> bytes = pkpreamble(s);
  // Specials, a numeric special and a no-op before the first character.
  for (int b : {240, 2, int('h'), int('i'), 241, 0, 1, int('x'), 244, 1, 2, 3, 4, 246, 243, 0, 0, 0, 0})
    bytes.push_back(uint8_t(b));
  for (auto& g : s.glyphs) {
    auto p = pkpacket(g);
    bytes.insert(bytes.end(), p.begin(), p.end());
  }
  bytes.push_back(245);
  bytes.insert(bytes.end(), s.trailer.begin(), s.trailer.end());
  ASSERT_TRUE(writebytes(dir + "/foo.300pk", bytes));

  readpkfont(font);
  EXPECT_EQ(errtext(), "");
  EXPECT_EQ(font->loadstate, 1);
  // One more than the highest code loaded, 200.
  EXPECT_EQ(font->charslots, 201);
  EXPECT_EQ(fonts.pk.file, nullptr);
  // In the two longer forms chlongform is expected too, though the font is at its wanted size and
  // drv.longform is not set by this test.
  struct {
    int code, form, escapement, flags;
  } want[] = {{65, 0, 10, 0}, {66, 4, 11, chlongform}, {200, 7, 8, chlongform}};
  for (auto& c : want) {
    const charrec& ch = font->chars[c.code];
    ASSERT_NE(ch.packet, nullptr) << c.code;
    // In the short form the two lowest flag bits are the top bits of the packet length, so for
    // code 65 just the bit of value 4 is checked. The other two forms have fixed low bits and are
    // compared in full.
    EXPECT_EQ(ch.packet[0] & 7 & (c.form ? 7 : 4), c.form) << c.code;
    EXPECT_EQ(ch.dviwidth, 655360) << c.code;
    EXPECT_EQ(ch.escapement, c.escapement) << c.code;
    EXPECT_EQ(ch.flags, c.flags) << c.code;
    EXPECT_EQ(unpack(ch), ring) << c.code;
  }
  const charrec& l = font->chars[200];
  EXPECT_EQ(l.packetlen, 17 + 7);   // the bitmap of 56 bits
  // The horizontal offset follows the flag byte, width and height: 1 + 4 + 4 = 9.
  EXPECT_EQ(field(l.packet + 9, 4, true), -3);
  EXPECT_EQ(font->chars[67].packet, nullptr);
}

// The same short-form file is read three times into one record. The flag is set when long form is
// asked for, or when gotdpi differs from the wanted 300.
TEST_F(pktest, shortformisflaggedlongwhenscaledorasked) {
  struct {
    bool longform;
    uint16_t gotdpi;
    int flags;
  } cases[] = {{false, 300, 0}, {true, 300, chlongform}, {false, 329, chlongform}};
  pkdesc s;
  s.glyphs = {glyph(1, ring)};
  write("foo.300pk", s);
  for (auto& c : cases) {
    drv.longform = c.longform;
    font->gotdpi = c.gotdpi;
    readpkfont(font);
    EXPECT_EQ(font->chars[1].flags, c.flags) << c.longform << " " << c.gotdpi;
  }
}

// The design size may differ by 273 either way; 274 is reported. A checksum of 0 on either side
// turns that comparison off, as the second and third cases show.
TEST_F(pktest, designsizeandchecksumwarnings) {
  struct {
    int32_t designsize;
    uint32_t filesum, fontsum;
    const char* want;
  } cases[] = {
      {655360 + 273, 7, 7, ""},
      {655360 - 273, 0, 9, ""},
      {655360 + 274, 9, 0, "zarvo: Design size mismatch in font foo.300pk\n"},
      {655360, 7, 8, "zarvo: Checksum mismatch in font foo.300pk\n"},
  };
  for (auto& c : cases) {
    pkdesc s;
    // Undoes the factor of 1/16 in tfmconv, so that the table can give sizes in DVI units.
    s.designsize = c.designsize * 16;
    s.checksum = c.filesum;
    s.glyphs = {glyph(1, ring)};
    write("foo.300pk", s);
    font->checksum = c.fontsum;
    readpkfont(font);
    EXPECT_EQ(newtext(), c.want) << c.designsize;
    // Both mismatches are warnings: the glyphs must be loaded all the same.
    EXPECT_NE(font->chars[1].packet, nullptr);
  }
}

// A zero escapement is replaced by the rounded TFM width, here 10. The third glyph's width is 1000
// * 655360 / 2^20 = 625 DVI units, about 0.01 pixel, so its zero is right and it is left out of
// the count of 2.
TEST_F(pktest, zeroescapementsarerepairedandexplainedonce) {
  pkdesc s;
  s.glyphs = {glyph(1, ring), glyph(2, ring), glyph(3, ring)};
  s.glyphs[0].dx = 0;
  s.glyphs[1].dx = 0;
  s.glyphs[2].dx = 0;
  s.glyphs[2].tfm = 1000;   // rounds to 0 pixels: nothing to repair
  write("foo.300pk", s);
  readpkfont(font);
  EXPECT_EQ(font->chars[1].escapement, 10);
  EXPECT_EQ(font->chars[3].escapement, 0);
  EXPECT_EQ(newtext(),
            "zarvo: Font foo at 300 dpi has most likely been made improperly;\n"
            "zarvo: 2 characters have 0 escapements but non-trivial TFM widths.\n"
            "zarvo: I'm stumbling along as best I can, but I recommend regenerating\n"
            "zarvo: these fonts; the problem is probably that they are non-CM fonts\n"
            "zarvo: (such as circle10 or line10) created with a MF with the CM base\n"
            "zarvo: preloaded .\n");
  // A second bad font gets the first line alone; the count and the advice are not printed again.
  fontrec* again = newfont("foo", 300);
  readpkfont(again);
  EXPECT_EQ(newtext(), "zarvo: Font foo at 300 dpi has most likely been made improperly;\n");
}

// The unmarked character 2 keeps its width and escapement but no raster, so text can still be
// positioned without it.
TEST_F(pktest, conservememkeepsonlymarkedrasters) {
  pkdesc s;
  s.glyphs = {glyph(1, ring), glyph(2, ring)};
  write("foo.300pk", s);
  drv.conservemem = true;
  font->loadstate = 3;
  font->chars[1].flags = chdrawable | chneeded;   // only bit 0 survives
  readpkfont(font);
  EXPECT_NE(font->chars[1].packet, nullptr);
  EXPECT_EQ(font->chars[1].flags, chdrawable);
  EXPECT_EQ(font->chars[2].packet, nullptr);
  EXPECT_EQ(font->chars[2].dviwidth, 655360);
  EXPECT_EQ(font->chars[2].escapement, 10);
  // The file also holds code 2, which would make this 3; charslots here counts up to the highest
  // code whose raster was kept.
  EXPECT_EQ(font->charslots, 2);
}

// A short-form glyph whose stored packet is exactly `len` bytes.
pkglyph sized(int code, int len) {
  pkglyph g = glyph(code, {"*"});
  g.rawraster = true;
  // The short form's header takes 5 of the len bytes, so len must be at least 5. The raster does
  // not match the 1 x 1 size, which is fine as long as the glyph is loaded and not unpacked.
  g.raster.assign(len - 5, 0x80);
  g.w = g.h = 1;
  return g;
}

// Small packets are cut one after another from a chunk of 8192 bytes. With compressfonts on, a
// packet over 240 bytes gets a block of its own and the chunk goes on after it as if nothing had
// come between; with it off, the packet is cut from the chunk like the others.
TEST_F(pktest, glyphpoolcarvesandgiveslargepacketstheirownblock) {
  struct {
    bool compress;
    bool ownblock;   // the 241-byte packet is outside the chunk
  } cases[] = {{true, true}, {false, false}};
  for (auto& c : cases) {
    // Clears the pool, so each case begins with no chunk and the remaining size can be worked out
    // from the packets alone.
    resetfonts();
    drv.compressfonts = c.compress;
    // Turns on the allocation and loading messages that are looked for after the loop.
    drv.debugmask = 4;
    pkdesc s;
    s.glyphs = {sized(1, 10), sized(2, 240), sized(3, 241), sized(4, 10)};
    write("foo.300pk", s);
    fontrec* f = newfont("foo", 300);
    readpkfont(f);
    const charrec* ch = f->chars;
    EXPECT_EQ(ch[1].packetlen, 10);
    EXPECT_EQ(ch[2].packet, ch[1].packet + 10) << c.compress;
    if (c.ownblock) {
      EXPECT_EQ(ch[4].packet, ch[2].packet + 240);
      // The chunk holds 10 + 240 + 10 = 260 bytes, without the 241 of character 3.
      EXPECT_EQ(fonts.glyphpoolleft, 8192 - 260);
    } else {
      EXPECT_EQ(ch[3].packet, ch[2].packet + 240);
      EXPECT_EQ(ch[4].packet, ch[3].packet + 241);
      // Here the four packets are together: 10 + 240 + 241 + 10 = 501.
      EXPECT_EQ(fonts.glyphpoolleft, 8192 - 501);
    }
    EXPECT_EQ(ch[3].packet[0], 0xe0);   // the flag byte is stored first
    // The raster begins right after the 5 header bytes.
    EXPECT_EQ(ch[3].packet[5], 0x80);
  }
  std::string t = errtext();
  EXPECT_NE(t.find("Allocating new raster memory (10 req, 0 left)\n"), std::string::npos);
  // The separate block is asked for after 10 + 240 bytes were cut, which leaves 7942, and the
  // chunk is not given up for it.
  EXPECT_NE(t.find("Allocating new raster memory (241 req, 7942 left)\n"), std::string::npos);
  EXPECT_NE(t.find("Loading pk font foo.300pk at 10.0pt\n"), std::string::npos);
}

TEST_F(pktest, fullchunkstartsanewone) {
  pkdesc s;
  // 35 packets of 230 take 8050 bytes and leave 142, too few for the next one. The rest of the old
  // chunk is dropped, and characters 35 to 39 use 5 * 230 bytes of a new one.
  for (int k = 0; k < 40; k++) s.glyphs.push_back(sized(k, 230));   // 35 fit in a chunk
  write("foo.300pk", s);
  readpkfont(font);
  EXPECT_EQ(font->chars[34].packet, font->chars[0].packet + 34 * 230);
  EXPECT_EQ(fonts.glyphpoolleft, 8192 - 5 * 230);
  // Character 39 lies four packets after 35, so these five are adjacent in the second chunk.
  EXPECT_EQ(font->chars[35].packet + 4 * 230, font->chars[39].packet);
  // With no chunk at all, a packet of 240 starts one, which the next small
  // packet continues.
  resetfonts();
  // A packet of exactly 240 bytes still belongs in a chunk, even when it is the one that causes
  // the chunk to be allocated.
  pkdesc more;
  more.glyphs = {sized(1, 240), sized(2, 10)};
  write("bar.300pk", more);
  fontrec* bar = newfont("bar", 300);
  readpkfont(bar);
  EXPECT_EQ(bar->chars[2].packet, bar->chars[1].packet + 240);
  EXPECT_EQ(fonts.glyphpoolleft, 8192 - 250);
}

// Puts the given bytes right after a valid preamble. Without post the file simply stops there, for
// the cases where input ends inside a command.
std::vector<uint8_t> withpacket(std::vector<uint8_t> packet, bool post = true) {
  pkdesc s;
  std::vector<uint8_t> b = pkpreamble(s);
  b.insert(b.end(), packet.begin(), packet.end());
  if (post) b.push_back(245);
  return b;
}

TEST_F(pktest, structuralerrorsarefatal) {
  pkdesc s;
  s.glyphs = {glyph(1, ring)};
  std::vector<uint8_t> good = makepk(s);
  // Only the long form has a code field of four bytes, so it is the one that can carry 256 or -1.
  auto longglyph = [](int32_t code) {
    pkglyph g = glyph(0, ring, pkform::longform);
    g.code = code;
    return pkpacket(g);
  };
  // Replaces the packet length that would have been computed. The fields it must cover take 8
  // bytes in the short form, 13 in the extended and 28 in the long one, so the table uses 7, 12
  // and 27, each one too small.
  auto withpl = [](pkform form, int32_t pl) {
    pkglyph g = glyph(1, ring, form);
    g.pl = pl;
    return pkpacket(g);
  };
  // Byte 0 is the preamble command and byte 1 its id, so one changed byte in each copy gives each
  // error alone.
  std::vector<uint8_t> wrongid = good, notpre = good;
  wrongid[1] = 90;
  notpre[0] = 246;
  struct {
    const char* what;
    // Built from the valid file where possible. Dropping its last byte removes the postamble;
    // dropping three also takes two bytes of the last raster.
    std::vector<uint8_t> bytes;
    const char* text;
  } cases[] = {
      {"empty file", {}, "unexpected eof"},
      {"not a preamble", notpre, "expected pre"},
      {"wrong id", wrongid, "wrong id byte"},
      {"cut in the preamble", std::vector<uint8_t>(good.begin(), good.begin() + 20),
       "unexpected eof"},
      {"cut in a packet", std::vector<uint8_t>(good.begin(), good.end() - 3), "unexpected eof"},
      {"no postamble", std::vector<uint8_t>(good.begin(), good.end() - 1), "unexpected eof"},
      {"cut in a special", withpacket({240, 9, 1}, false), "unexpected eof"},
      {"command 248", withpacket({248}), "! unexpected command"},
      {"command 255", withpacket({255}), "! unexpected command"},
      {"long code 256", withpacket(longglyph(256)), "character code out of range"},
      {"long code -1", withpacket(longglyph(-1)), "character code out of range"},
      // The code is judged once the fields up to the escapement are read.
      {"long code 256 cut before dy", withpacket([&] {
         auto p = longglyph(256);
         // 1 + 4 + 4 + 4 + 4 = 17 bytes, so the vertical escapement is missing and end of file is
         // reported before the bad code can be.
         return std::vector<uint8_t>(p.begin(), p.begin() + 17);   // flag, pl, cc, tfm, dx
       }(), false), "unexpected eof"},
      {"short pl 3", withpacket(withpl(pkform::shortform, 3)), "packet length too small"},
      {"short pl without size", withpacket(withpl(pkform::shortform, 7)),
       "packet length too small"},
      {"extended pl without size", withpacket(withpl(pkform::extshort, 12)),
       "packet length too small"},
      {"long pl without size", withpacket(withpl(pkform::longform, 27)),
       "packet length too small"},
      {"long pl negative", withpacket(withpl(pkform::longform, -5)), "packet length too small"},
      {"pl past the end", withpacket(withpl(pkform::shortform, 200)), "unexpected eof"},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(writebytes(dir + "/foo.300pk", c.bytes));
    // A fresh record per case, because a load that stops halfway may leave the previous one partly
    // filled.
    fontrec* f = newfont("foo", 300);
    EXPECT_EQ(exitstatus([&] { readpkfont(f); }), 1) << c.what;
    EXPECT_EQ(newtext(), std::string("zarvo: ! Bad PK file foo.300pk: ") + c.text + "\n")
        << c.what;
  }
}

// Stored packets whose raster does not match w x h: loading accepts them,
// unpacking stops inside the packet with the fatal message.
TEST_F(pktest, rastersthatdonotfitstopunpacking) {
  pkglyph shortraster = glyph(1, ring, pkform::shortform);
  shortraster.encoding = pkencoding::bitmap;
  // 8 rows of 8 pixels need 8 bytes, and the packet has 7.
  shortraster.h = 8;   // one row more than the bitmap holds
  pkglyph shortruns = glyph(2, ring, pkform::extshort);
  shortruns.encoding = pkencoding::runlength;
  // The runs describe 7 rows, so the data ends before the ninth.
  shortruns.h = 9;
  pkglyph longruns = glyph(3, ring, pkform::longform);
  longruns.encoding = pkencoding::runlength;
  // The third row is repeated twice to make the fourth and fifth, but a height of 4 leaves room
  // for one copy.
  longruns.h = 4;      // the repeat count of row 3 goes past the last row
  pkglyph wide = glyph(4, ring);
  wide.encoding = pkencoding::runlength;
  // Needs 40 * 7 = 280 pixels where the runs were made for 56.
  wide.w = 40;         // the runs end in the middle of a row
  pkglyph longrun = glyph(5, {"********", "********"});
  longrun.encoding = pkencoding::runlength;
  // Without repeat counts the two black rows become one run of 16 pixels, which is more than the
  // single row of 8 declared below.
  longrun.repeats = false;
  longrun.h = 1;       // one black run of 16 for one row of 8
  pkdesc s;
  s.glyphs = {shortraster, shortruns, longruns, wide, longrun};
  write("foo.300pk", s);
  readpkfont(font);
  for (int k = 1; k <= 5; k++) {
    ASSERT_NE(font->chars[k].packet, nullptr) << k;
    // unpack sizes its buffer from the declared w and h, so it is up to expandraster to stop both
    // when the packet is used up and when a run would leave the glyph.
    EXPECT_EQ(exitstatus([&] { unpack(font->chars[k]); }), 1) << k;
    EXPECT_EQ(newtext(), "zarvo: ! error while unpacking; more bits than required\n") << k;
  }
}

// A font may be off by a few dots per inch, and the distance allowed grows with the size. The
// order decides between two files: at 1000, 998 (-2) comes before 1003 (+3), but 1003 comes before
// 997 (-3).
TEST_F(pktest, nearbysizesaretriedupfirstandusedsilently) {
  struct {
    const char* name;
    uint16_t want;
    std::vector<int> files;
    int loaded;
  } cases[] = {
      {"a", 300, {299, 301}, 301},
      {"b", 300, {299}, 299},
      {"c", 1000, {998, 1003}, 998},    // offsets up to 3: 0, +1, -1, +2, -2, ...
      {"d", 1000, {997, 1003}, 1003},
  };
  for (auto& c : cases) {
    for (int dpi : c.files) {
      pkdesc s;
      // The character code tells which file was loaded: 299 gives 43 and 301 gives 45.
      s.glyphs = {glyph(dpi % 256, ring)};
      write(std::string(c.name) + "." + std::to_string(dpi) + "pk", s);
    }
    fontrec* f = newfont(c.name, c.want);
    readpkfont(f);
    EXPECT_NE(f->chars[c.loaded % 256].packet, nullptr) << c.name;
    // The wanted size is kept although another file was read; this is also why the glyph is not
    // flagged as scaled.
    EXPECT_EQ(f->gotdpi, c.want) << c.name;
    EXPECT_EQ(fonts.pkfilename, std::string(c.name) + "." + std::to_string(c.loaded) + "pk");
    EXPECT_EQ(f->chars[c.loaded % 256].flags, 0) << c.name;   // not a scaled substitute
  }
  EXPECT_EQ(errtext(), "");
}

TEST_F(pktest, lastresortsizesbelowfirstthenabove) {
  int16_t list[] = {200, 300, 600, 900, 30000, 32000};
  // Replaces the start of the list of fallback sizes, which is in ascending order and has its end
  // mark at 30000.
  std::memcpy(drv.lastresort, list, sizeof list);
  pkdesc s;
  s.glyphs = {glyph(1, ring)};
  for (const char* f : {"foo.200pk", "foo.300pk", "foo.600pk", "bar.600pk", "bar.900pk"})
    write(f, s);
  fontrec* f400 = newfont("foo", 400);
  readpkfont(f400);
  // Both 200 and 300 exist below 400; the nearer one is taken although 600 exists too. Unlike for
  // a nearby size, gotdpi now changes, which also sets chlongform on the glyph.
  EXPECT_EQ(f400->gotdpi, 300);
  EXPECT_EQ(f400->widthsrescaled, 0);
  EXPECT_EQ(f400->chars[1].flags & chlongform, chlongform);
  std::string t = newtext();
  size_t at = t.find("zarvo: Font foo.300pk at 400 not found; scaling 300 instead.\n"
                     "zarvo: Such scaling will generate extremely poor output.\n");
  EXPECT_NE(at, std::string::npos) << t;
  // Font generation is asked for before the last resort.
  EXPECT_LT(t.find("Windows can't do system("), at) << t;

  fontrec* bar = newfont("bar", 400);
  readpkfont(bar);
  t = newtext();
  EXPECT_NE(t.find("zarvo: Font bar.600pk at 400 not found; scaling 600 instead.\n"),
            std::string::npos);
  // bar has no file below 400, so the next size above is used. Shrinking from 600 does not bring
  // the warning about poor output.
  EXPECT_EQ(t.find("Such scaling"), std::string::npos);
  EXPECT_EQ(bar->gotdpi, 600);

  // 30000 ends the list.
  fontrec* baz = newfont("baz", 1000);
  write("baz.30000pk", s);
  // The TFM file gives the widths for a font without a PK file. The file baz.30000pk is there to
  // show that the end mark is not tried as a size.
  tfmdesc m;
  m.bc = m.ec = 1;
  m.widths = {1 << 20};
  ASSERT_TRUE(writetfm(dir + "/baz.tfm", m));
  readpkfont(baz);
  EXPECT_EQ(baz->chars[1].packet, nullptr);
  EXPECT_NE(newtext().find("zarvo: Font baz.1000pk not found, characters will be left blank (along "),
            std::string::npos);
}

// A font with an area is looked up there alone, for PK and TFM alike. The file on pkpath would
// fit, so loading it would show up as a packet for character 1.
TEST_F(pktest, areafontsaresearchedonlyintheirarea) {
  std::string area = maketempdir() + "/";
  pkdesc s;
  s.glyphs = {glyph(1, ring)};
  write("foo.300pk", s);   // on pkpath, hidden by the area
  tfmdesc m;
  m.bc = m.ec = 1;
  // Half the design size, 327680 DVI units, differs from the 655360 in the PK file and so shows
  // where the width came from.
  m.widths = {1 << 19};
  ASSERT_TRUE(writetfm(area + "foo.tfm", m));
  // The area is put directly before the file name, so it has to end with the slash.
  font->area = area.c_str();
  readpkfont(font);
  EXPECT_EQ(font->chars[1].packet, nullptr);
  EXPECT_EQ(font->chars[1].dviwidth, 327680);   // the TFM widths
  // A font left blank still counts as loaded.
  EXPECT_EQ(font->loadstate, 1);
  std::string t = errtext();
  EXPECT_EQ(t, "zarvo: Font " + area + "foo.300pk not found, characters will be left blank (along " +
                area + ": No such file or directory).\n");
}

TEST_F(pktest, librariescomefirstexceptforareafonts) {
  startpool();
  pkdesc inlib, ondisk;
  // Code 3 exists just in the library and code 4 just on disk, so the filled record tells which
  // source was used.
  inlib.glyphs = {glyph(3, ring)};
  ondisk.glyphs = {glyph(4, ring)};
  flidesc lib;
  lib.sizes.resize(1);
  lib.sizes[0].fonts = {{"foo", makepk(inlib)}};
  ASSERT_TRUE(writefli(dir + "/fonts.fli", lib));
  write("foo.300pk", ondisk);
  paths.flipath = dir.c_str();
  paths.flinames = "fonts";
  readlibraries();

  readpkfont(font);
  EXPECT_NE(font->chars[3].packet, nullptr);
  EXPECT_EQ(font->chars[4].packet, nullptr);
  // The library state is cleared once the font is read, so a following load does not take an
  // ordinary file for a library member.
  EXPECT_FALSE(fonts.fromlibrary);
  EXPECT_EQ(fonts.pk.file, nullptr);
  EXPECT_EQ(newtext(), "");

  // With an area the library is skipped at the wanted size, and the area
  // (empty here) is searched instead; the last resort asks the library again.
  std::string area = maketempdir() + "/";
  // The last resort may offer the same size that was wanted. The library then supplies it, but it
  // is still reported as a substitution, with the warning about poor output.
  int16_t list[] = {300, 32000};
  std::memcpy(drv.lastresort, list, sizeof list);
  fontrec* f = newfont("foo", 300);
  f->area = area.c_str();
  readpkfont(f);
  EXPECT_NE(f->chars[3].packet, nullptr);
  EXPECT_EQ(newtext(),
            "zarvo: Font fonts.fli foo 300dpi at 300 not found; scaling 300 instead.\n"
            "zarvo: Such scaling will generate extremely poor output.\n");
  // The library's file stays open for the next font.
  fontrec* again = newfont("foo", 300);
  readpkfont(again);
  EXPECT_NE(again->chars[3].packet, nullptr);
}

TEST_F(pktest, corpusfontsloadandunpack) {
  REQUIRE_SHARED();
  std::string root = shareddir() + "/corpus/pk";
  std::string pkpath = root + "/%ddpi/%f.%p";
  paths.pkpath = pkpath.c_str();
  // A deque, because adding at its end leaves the existing strings in place; a vector could move
  // them and leave earlier records with dangling names.
  std::deque<std::string> keepnames;   // the font records point at these
  int loaded = 0;
  for (int dpi : {300, 329, 360, 600, 1200}) {
    std::string d = root + "/" + std::to_string(dpi) + "dpi";
    DIR* dh = opendir(d.c_str());
    // A size that the corpus does not have is skipped; the check on loaded after the loop keeps
    // the test from passing with no fonts at all.
    if (!dh) continue;
    std::vector<std::string> names;
    while (dirent* e = readdir(dh)) {
      std::string n = e->d_name;
      if (n.size() > 3 && n.compare(n.size() - 3, 3, ".pk") == 0)
        names.push_back(n.substr(0, n.size() - 3));
    }
    closedir(dh);
    for (auto& n : names) {
      // Pixels per scaled point: 72.27 points to the inch and 65536 scaled points to the point. It
      // changes with dpi, so it is set before each load.
      pg.hpixconv = dpi / 72.27 / 65536;
      fontrec* f = newfont(keepnames.emplace_back(n).c_str(), uint16_t(dpi));
      ASSERT_EQ(exitstatus([&] { readpkfont(f); }), -1) << n << " " << dpi;
      int glyphs = 0;
      for (const charrec& ch : f->chars) {
        if (!ch.packet) continue;
        glyphs++;
        // Loading does not look inside the rasters, so each glyph is unpacked too, to find one
        // whose data does not fit its size.
        EXPECT_EQ(exitstatus([&] { unpack(ch); }), -1) << n << " " << dpi;
      }
      EXPECT_GT(glyphs, 20) << n << " " << dpi;
      loaded++;
    }
  }
  EXPECT_GT(loaded, 0);
  // Fatal messages have an exclamation mark, so none may appear; ordinary warnings without one are
  // allowed.
  EXPECT_EQ(errtext().find("!"), std::string::npos) << errtext();
}

// Every glyph of two corpus fonts unpacks to the same pixels as the corpus's
// own independent PK reader gives.
TEST_F(pktest, corpusglyphsmatchanindependentreader) {
  REQUIRE_SHARED();
  REQUIRE_TOOLS("python3");
  std::string corpus = shareddir() + "/corpus";
  std::string pkpath = corpus + "/pk/%ddpi/%f.%p";
  paths.pkpath = pkpath.c_str();
  struct {
    const char* name;
    uint16_t dpi;
  } cases[] = {{"rm-lmr10", 300}, {"lmex10", 600}};
  for (auto& c : cases) {
    // The script prints one line per character: its code, its escapement in pixels and its rows
    // joined by bars, in ascending order of code. The loop below builds the same text from the
    // loaded font, so both formats must be changed together.
    std::string script =
        "import sys; sys.path.insert(0, '" + corpus + "/make'); import texfonts\n"
        "f = texfonts.read_pk('" + corpus + "/pk/" + std::to_string(c.dpi) + "dpi/" + c.name +
        ".pk')\n"
        "for k in sorted(f['chars']):\n"
        "  ch = f['chars'][k]\n"
        "  print(k, ch['dm'], '|'.join(''.join('*' if b else '.' for b in r) for r in ch['rows']))\n";
    std::string py = maketempdir() + "/dump.py";
    writefile(py, script);
    runresult want = runshell("python3 " + py);
    ASSERT_EQ(want.status, 0) << want.err;

    fontrec* f = newfont(c.name, c.dpi);
    readpkfont(f);
    std::string got;
    for (int k = 0; k < 256; k++) {
      const charrec& ch = f->chars[k];
      if (!ch.packet) continue;
      std::string rows;
      for (auto& r : unpack(ch)) rows += (rows.empty() ? "" : "|") + r;
      got += std::to_string(k) + " " + std::to_string(ch.escapement) + " " + rows + "\n";
    }
    // Guards against two empty texts comparing equal.
    EXPECT_GT(std::count(got.begin(), got.end(), '\n'), 100) << c.name;
    EXPECT_EQ(got, want.out) << c.name;
  }
}

}  // namespace

namespace {

// A character whose PK escapement is 0 is given its rounded TFM width; when
// that passes 255 pixels the glyph cannot travel in the compact form, whose
// escapement is one byte, or the next character lands 256 pixels short.
TEST(pkrender, RepairedEscapementAbove255KeepsTheNextCharacterInPlace) {
  // The whole path is checked, from DVI file to rendered page: 315 is 256 + 59, so an escapement
  // cut to one byte would put B at column 659 instead of 915.
  REQUIRE_GS();
  std::string dir = maketempdir();
  ASSERT_EQ(runshell("mkdir '" + dir + "/600'").status, 0);
  // 315 pixels at 600 dpi is 2486528 scaled points, 3.79 times the 10pt size.
  const int32_t width = 3978445;
  // Both characters get the wide TFM width, which counts in units of the design size with 20
  // fraction bits: 3978445 / 2^20 is 3.794, times 655360 gives 2486528.
  tfmdesc t;
  t.bc = 65;
  t.ec = 66;
  t.widths = {width, width};
  ASSERT_TRUE(writetfm(dir + "/wide.tfm", t));
  pkdesc p;
  for (int code : {65, 66}) {
    pkglyph g;
    g.code = code;
    g.tfm = width;
    g.dx = 0;   // the font's own escapement is missing
    g.rows.assign(20, std::string(20, '*'));
    // With 20 rows, an offset of 19 puts the bottom row on the baseline.
    g.voff = 19;
    // The file uses the short form, whose escapement field is one byte; the repair has to make the
    // glyph leave it.
    g.form = pkform::shortform;
    p.glyphs.push_back(g);
  }
  ASSERT_TRUE(writepk(dir + "/600/wide.pk", p));
  dvibuilder d;
  d.pre();
  d.fntdef(0, 0, 655360, 655360, "wide");
  d.bop(1);
  d.down(4736286);   // an inch
  d.fnt(0);
  d.setchar(65);
  d.setchar(66);
  d.eop();
  ASSERT_TRUE(d.save(dir + "/wide.dvi"));
  runresult r = runzarvo({"-q", "-D", "600", "-o", "out.ps", "wide.dvi"}, dir,
                         {"ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers", "TEXCONFIG=" + dir,
                          "HOME=" + dir, "PRINTER=", "TEXFONTS=" + dir,
                          "TEXPKS=" + dir + "\\%d\\%f.%p"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Shows that the repair took place, so the positions below really test a replaced escapement.
  EXPECT_NE(r.err.find("have 0 escapements"), std::string::npos) << r.err;
  // Rendering at the font's own 600 dpi makes one output pixel equal one glyph pixel.
  gsresult gs = gsrender({dir + "/out.ps"}, 600);
  EXPECT_FALSE(gs.errors) << gs.log;
  ASSERT_EQ(gs.pages.size(), 1u);
  // The TeX origin is an inch from the left edge: A at column 600, B 315 to its right.
  inkbox a = findink(gs.pages[0], 0, 0, 640, -1);
  // The second search begins just right of A, so a B placed too early is still found and fails on
  // its position, not on being absent.
  inkbox b = findink(gs.pages[0], 641, 0, -1, -1);
  ASSERT_TRUE(a.found);
  ASSERT_TRUE(b.found);
  EXPECT_NEAR(a.x0, 600, 1);
  EXPECT_NEAR(b.x0, 915, 1);
  // Both edges are inclusive, so 20 columns of ink differ by 19.
  EXPECT_EQ(b.x1 - b.x0, 19);
}

}  // namespace

namespace {

// A PK packet of a few bytes may declare a glyph of 65535 x 65535 pixels, a
// bitmap of 512 MB.  Downloading it is refused before any buffer is sized
// from the declared size: a plain bitmap that its packet cannot hold, and a
// run-length glyph larger than any printer takes.  The run stays small (the
// sanitizer build shows it too).
TEST(pkhuge, DeclaredGiantGlyphIsRefusedWithoutAllocatingIt) {
  struct {
    const char* name;
    // 14 marks a plain bitmap, whose size is known from w and h at once; 8 is a run-length code,
    // where the packet length says nothing about the number of pixels. That is why the two are
    // refused with different messages.
    int dynf;
    int32_t w, h;
    const char* text;
  } cases[] = {
      {"run-length", 8, 65535, 65535,
       "zarvo: ! Glyph of character 65 is 65535 x 65535 pixels, larger than a printer takes\n"},
      {"plain bitmap", 14, 65535, 65535,
       "zarvo: ! error while unpacking; more bits than required\n"},
      {"run-length, long form", 8, 65535, 65535,
       "zarvo: ! Glyph of character 65 is 65535 x 65535 pixels, larger than a printer takes\n"},
  };
  std::fflush(stdout);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = maketempdir();
    ASSERT_EQ(runshell("mkdir '" + dir + "/300'").status, 0);
    tfmdesc t;
    t.bc = t.ec = 65;
    t.widths = {1 << 20};
    ASSERT_TRUE(writetfm(dir + "/huge.tfm", t));
    pkglyph g;
    g.code = 65;
    g.tfm = 1 << 20;
    g.dx = 10 << 16;
    // The declared size replaces the real one. 65535 is the largest value that the two-byte fields
    // of the extended form can hold.
    g.w = c.w;
    g.h = c.h;
    // The form is taken from the case's name: "long" must appear in it for the long form, and
    // "run-length" does not contain that word. Renaming a case can therefore change what it tests.
    g.form = std::string(c.name).find("long") != std::string::npos ? pkform::longform
                                                                  : pkform::extshort;
    g.rawraster = true;
    g.rawdynf = c.dynf;
    // Eight bytes are 64 bits, against the more than four thousand million that a plain bitmap of
    // this size needs.
    g.raster = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
    pkdesc p;
    p.glyphs = {g};
    std::vector<uint8_t> pk = makepk(p);
    ASSERT_TRUE(writebytes(dir + "/300/huge.pk", pk));
    dvibuilder d;
    d.pre();
    d.fntdef(0, 0, 655360, 655360, "huge");
    d.bop(1);
    d.fnt(0);
    d.setchar(65);
    d.eop();
    ASSERT_TRUE(d.save(dir + "/huge.dvi"));
    runresult r = runzarvo({"-q", "-o", "out.ps", "huge.dvi"}, dir,
                           {"ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers", "TEXCONFIG=" + dir,
                            "HOME=" + dir, "PRINTER=", "TEXFONTS=" + dir,
                            "TEXPKS=" + dir + "\\%d\\%f.%p"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    // The bitmap would be 512 MB; the whole run, sanitizers included, stays
    // far below a tenth of that.
    EXPECT_LT(r.peakkb, 50 * 1024) << "peak resident memory in KiB";
    std::printf("%s: %zu-byte PK file, peak memory %ld KiB\n", c.name, pk.size(), r.peakkb);
    std::fflush(stdout);
  }
}

}  // namespace
