// The DVI byte readers, the command decoder and font definitions.
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "dvi/dvi.h"
#include "dvibuilder.h"
#include "fonts/fonts.h"
#include "testutil.h"

namespace {

class readtest : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
    pg.sizetolerance = 5;
    drv.mag = 1000;
  }
  // Makes bytes the DVI stream (an anonymous temporary file).
  void open(const std::string& bytes) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    opendvi(f);
  }
  void open(dvibuilder& b) { open(std::string(b.bytes.begin(), b.bytes.end())); }
  // Makes cmds the packet being read, as entering a virtual character does.
  void packet(const std::vector<uint8_t>& cmds) {
    stored_ = {static_cast<uint8_t>(cmds.size() >> 8), static_cast<uint8_t>(cmds.size())};
    stored_.insert(stored_.end(), cmds.begin(), cmds.end());
    ch_.packet = stored_.data();
    enterpacket(&vf_, &ch_);
  }

 private:
  std::vector<uint8_t> stored_;
  charrec ch_{};
  fontrec vf_{};
};

TEST_F(readtest, ReadersCombineBigEndianWithSignOnlyInFirstByte) {
  open(std::string("\xff\xfe\x80\x01\xff\xff\x80\x00\x00\x00\x7f\xff\xff\xff\xfe\x80", 16));
  EXPECT_EQ(dviu1(), 255u);
  EXPECT_EQ(dvis1(), -2);
  EXPECT_EQ(dvis2(), -32767);          // 0x80 0x01
  EXPECT_EQ(dviu2(), 0xffffu);
  EXPECT_EQ(dvis4(), INT32_MIN);       // 80 00 00 00
  EXPECT_EQ(dvis3(), 0x7fffff);
  EXPECT_EQ(dviu3(), 0xfffe80u);
  EXPECT_EQ(exitstatus([] { dviu1(); }), 1);
  EXPECT_NE(errtext().find("! unexpected eof on DVI file"), std::string::npos);
}

// The file is read through a buffer: values straddling a refill, seeks
// back into an earlier buffer and forward past the one at hand.
TEST_F(readtest, FileReadsStraddleRefillsAndSeekBothWays) {
  const int32_t at = srcbuffersize - 2;
  std::string bytes(at, '\x8a');
  bytes += std::string("\x80\x00\x01\x02\xff\xfe\x01", 7);
  bytes += std::string(2 * srcbuffersize, '\x8a');
  bytes += '\x8c';
  open(bytes);
  dviseek(at);
  EXPECT_EQ(dvitell(), at);
  EXPECT_EQ(dvis4(), static_cast<int32_t>(0x80000102u));
  EXPECT_EQ(dviu3(), 0xfffe01u);
  EXPECT_EQ(dvitell(), at + 7);
  dviseek(3);
  EXPECT_EQ(dviu1(), 0x8au);
  dviseek(at + 1);
  EXPECT_EQ(dvis2(), 1);
  dviskip(static_cast<int32_t>(bytes.size()) - (at + 3) - 1);
  EXPECT_EQ(dviu1(), 140u);   // the last byte
  EXPECT_EQ(exitstatus([] { dviu1(); }), 1);
  EXPECT_EQ(errtext(), "zarvo: ! unexpected eof on DVI file\n");
}

TEST_F(readtest, PacketEndReadsAsEopUnsignedAndFailsSigned) {
  packet({0x12, 0xfe});
  EXPECT_EQ(dvis1(), 0x12);
  EXPECT_EQ(dviu1(), 0xfeu);
  EXPECT_EQ(dviu1(), 140u);
  EXPECT_EQ(dviu1(), 140u);  // stays at the end
  // Wider reads across the end: the missing bytes are eops.
  packet({0x12});
  EXPECT_EQ(dviu2(), 0x128cu);
  packet({0x01, 0x02, 0x03});
  EXPECT_EQ(dvis4(), 0x0102038c);
  // A special's text read across the end, and a skip past it.
  packet({'a', 'b'});
  uint8_t text[4];
  dviblock(text, 4);
  EXPECT_EQ(std::string(text, text + 4), "ab\x8c\x8c");
  packet({1, 2, 3});
  dviskip(10);
  EXPECT_EQ(dviu1(), 140u);
  // A packet of length 0 typesets nothing: its first command is eop.
  packet({});
  EXPECT_EQ(nextcommand(), 140);
  // A font number is read unsigned even in its 4-byte form, so a packet cut
  // after fnt4 yields eop bytes, not the signed reader's error.
  packet({238});
  dvicommand c = readcommand(static_cast<int>(dviu1()));
  EXPECT_EQ(c.kind, opfnt);
  EXPECT_EQ(static_cast<uint32_t>(c.a), 0x8c8c8c8cu);
  EXPECT_EQ(exitstatus([] { dvis2(); }), 1);
  EXPECT_NE(errtext().find("! unexpected end of virtual packet"), std::string::npos);
}

// Each case: the bytes of one command, its kind and operands.
struct decodecase {
  std::string bytes;
  uint8_t kind;
  int32_t a, b;
};

TEST_F(readtest, DecoderReadsOperandsAsTheTableGives) {
  const decodecase cases[] = {
      {std::string("\x41", 1), opsetchar, 65, 0},
      {std::string("\x80\xc8", 2), opsetchar, 200, 0},
      {std::string("\x85\x42", 2), opputchar, 66, 0},
      {std::string("\x84\x00\x00\x00\x0a\xff\xff\xff\xfe", 9), opsetrule, 10, -2},
      {std::string("\x89\x00\x00\x01\x00\x00\x00\x00\x05", 9), opputrule, 256, 5},
      {std::string("\x8f\xff", 2), opright, -1, 0},
      {std::string("\x91\x80\x00\x00", 4), opright, -8388608, 0},
      {std::string("\x93", 1), opw, 0, 0},
      {std::string("\x95\x00\x01", 3), opw, 1, 0},
      {std::string("\x9c\x7f\xff\xff\xff", 5), opx, INT32_MAX, 0},
      {std::string("\xa0\xff\xff\xff\xff", 5), opdown, -1, 0},
      {std::string("\xa3\xff\x00", 3), opy, -256, 0},
      {std::string("\xa9\x00\x01\x00", 4), opz, 256, 0},
      {std::string("\xab", 1), opfnt, 0, 0},
      {std::string("\xea", 1), opfnt, 63, 0},
      {std::string("\xec\x01\x2c", 3), opfnt, 300, 0},
      {std::string("\xef\x03", 2), opxxx, 3, 0},
      {std::string("\xf0\x01\x00", 3), opxxx, 256, 0},
      {std::string("\xfa", 1), opundefined, 0, 0},
  };
  std::string all;
  for (const auto& c : cases) all += c.bytes;
  all += '\x8c';
  open(all);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<uint8_t>(c.bytes[0])));
    dvicommand d = readcommand(static_cast<int>(dviu1()));
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.a, c.a);
    EXPECT_EQ(d.b, c.b);
  }
  EXPECT_EQ(dviu1(), 140u);  // every operand byte consumed, no more
}

TEST_F(readtest, NegativeSpecialLengthIsFatal) {
  open(std::string("\xf2\xff\xff\xff\xf0", 5));
  EXPECT_EQ(exitstatus([] { nextcommand(); }), 1);
  EXPECT_NE(errtext().find("! Bad DVI file: special length -16"), std::string::npos);
}

TEST_F(readtest, NextCommandSkipsNopsSpecialsAndBindsFontDefinitions) {
  dvibuilder b;
  b.nop();
  b.special("ignored text");
  b.special(std::string(300, 'x'));  // xxx4
  b.fntdef(7, 11, 655360, 655360, "cmr10");
  b.nop();
  b.bop();
  open(b);
  EXPECT_EQ(nextcommand(), 139);
  ASSERT_NE(dvi.fontbynum[7], nullptr);
  EXPECT_STREQ(dvi.fontbynum[7]->name, "cmr10");
  EXPECT_EQ(dvi.fontbynum[7]->checksum, 11u);
}

TEST_F(readtest, FirstDefinitionOfANumberWins) {
  dvibuilder b;
  b.fntdef(3, 1, 655360, 655360, "cmr10");
  b.fntdef(3, 2, 720896, 655360, "cmbx10", "somedir");
  b.bop();
  open(b);
  EXPECT_EQ(nextcommand(), 139);  // the second definition consumed entirely
  ASSERT_NE(fonts.fontlist, nullptr);
  EXPECT_EQ(fonts.fontlist->next, nullptr);
  EXPECT_STREQ(dvi.fontbynum[3]->name, "cmr10");
  EXPECT_EQ(dvi.fontbynum[3]->checksum, 1u);
  EXPECT_EQ(dvi.fontrefs->next, nullptr);
}

TEST_F(readtest, SameFontAndSizeShareARecordAndGiveThePoolBack) {
  dvibuilder b;
  b.fntdef(1, 10, 655360, 655360, "cmr10", "fonts");
  b.fntdef(2, 20, 655360, 655360, "cmr10", "fonts");
  b.fntdef(3, 30, 655360 + 2, 655360, "cmr10", "fonts");  // within tolerance, not equal
  b.fntdef(4, 40, 655360, 655360, "cmr10");                // other area
  b.fntdef(5, 50, 655360, 655360, "CMR10", "fonts");       // names are case-sensitive
  b.bop();
  open(b);
  ASSERT_EQ(dviu1(), 243u);
  definefont(1);
  char* after1 = drv.poolnext;
  ASSERT_EQ(dviu1(), 243u);
  definefont(1);
  // The name goes back to the pool; the area copy stays.
  EXPECT_EQ(drv.poolnext, after1 + std::strlen("fonts") + 1);
  EXPECT_EQ(dvi.fontbynum[1], dvi.fontbynum[2]);
  EXPECT_EQ(dvi.fontbynum[1]->checksum, 20u);  // the later definition's checksum
  EXPECT_EQ(nextcommand(), 139);
  EXPECT_NE(dvi.fontbynum[3], dvi.fontbynum[1]);
  EXPECT_NE(dvi.fontbynum[4], dvi.fontbynum[1]);
  EXPECT_NE(dvi.fontbynum[5], dvi.fontbynum[1]);
  int n = 0;
  for (fontrec* f = fonts.fontlist; f; f = f->next) ++n;
  EXPECT_EQ(n, 4);
  EXPECT_EQ(fonts.fontlist, dvi.fontbynum[5]);  // newest first
}

TEST_F(readtest, LargeAndNegativeFontNumbersAreFoundOnlyThroughTheList) {
  dvibuilder b;
  b.fntdef(300, 0, 655360, 655360, "cmr10");
  b.raw({246, 0xff, 0xff, 0xff, 0xfe, 0, 0, 0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 5});
  b.bytes.insert(b.bytes.end(), {'c', 'm', 's', 'y', '5'});
  b.bop();
  open(b);
  EXPECT_EQ(nextcommand(), 139);
  for (fontrec* f : dvi.fontbynum) EXPECT_EQ(f, nullptr);
  ASSERT_NE(dvi.fontrefs, nullptr);
  EXPECT_EQ(dvi.fontrefs->number, -2);
  EXPECT_STREQ(dvi.fontrefs->font->name, "cmsy5");
  ASSERT_NE(dvi.fontrefs->next, nullptr);
  EXPECT_EQ(dvi.fontrefs->next->number, 300);
}

TEST_F(readtest, LookupAcceptsApproximateSizesOnlyForFigureFonts) {
  char* name = poolstring("cmr10");
  char* area = poolstring("");
  fontrec* dvifont = newfontrec(0, 1000, 1000, name, area);
  dvifont->next = nullptr;
  fonts.fontlist = dvifont;
  EXPECT_EQ(lookupfont("cmr10", "", 1000, nullptr), dvifont);
  EXPECT_EQ(lookupfont("cmr10", "", 1003, nullptr), nullptr);
  EXPECT_EQ(lookupfont("cmr10", "", 1003, "Times"), dvifont);  // figure: tolerance applies
  EXPECT_EQ(lookupfont("cmr10", "", 1005, "Times"), nullptr);  // tolerance is strict
  EXPECT_EQ(lookupfont("cmr10", "", 995, "Times"), nullptr);

  fontrec* figfont = newfontrec(0, 2000, 1000, name, area);
  figfont->figname = "Times";
  figfont->next = fonts.fontlist;
  fonts.fontlist = figfont;
  EXPECT_EQ(lookupfont("cmr10", "", 2004, nullptr), figfont);  // came from a figure
  EXPECT_EQ(lookupfont("cmr10", "", 1996, "Times"), figfont);
  EXPECT_EQ(lookupfont("cmr10", "", 2000, "Helvetica"), nullptr);
}

TEST_F(readtest, NewFontRecordSizesAndResolution) {
  drv.hres = 300;
  struct {
    int32_t mag, s, d;
    uint16_t n;  // mag * s * hres / (d * 1000) + 0.5, truncated
  } cases[] = {
      {1000, 655360, 655360, 300},
      {2000, 655360, 655360, 600},
      {1000, 786432, 655360, 360},
      {1000, 655360, 0, 0},  // a zero design size gives resolution 0, not a trap
  };
  for (auto& c : cases) {
    drv.mag = c.mag;
    fontrec* f = newfontrec(9, c.s, c.d, "cmr10", "");
    EXPECT_EQ(f->wantdpi, sizefit(c.n)) << c.mag << " " << c.s << " " << c.d;
    EXPECT_EQ(f->gotdpi, f->wantdpi);
    EXPECT_EQ(f->smallspace, c.s / 6);
    EXPECT_EQ(f->checksum, 9u);
    EXPECT_EQ(f->loadstate, 0);
    EXPECT_EQ(f->charslots, 256);
    EXPECT_EQ(f->figname, nullptr);
  }
}

TEST_F(readtest, FontTracesUnderDebugBit4) {
  drv.debugmask = 4;
  pg.tfmconv = 1.0 / 16;  // 1048576 / 16 DVI units per point
  dvibuilder b;
  b.fntdef(0, 0, 655360, 655360, "cmr10", "tfm");
  b.fntdef(1, 0, 655360, 655360, "cmr10", "tfm");
  b.bop();
  open(b);
  EXPECT_EQ(nextcommand(), 139);
  EXPECT_NE(errtext().find("Defining font (tfm) cmr10 at 10.0pt\n"), std::string::npos);
  EXPECT_NE(errtext().find("(Already known.)\n"), std::string::npos);
}

TEST_F(readtest, DefinitionsGoOnInANewPoolBlockWhenThePoolIsFull) {
  drv.poollimit = drv.poolnext + 8;
  dvibuilder b;
  b.fntdef(0, 0, 655360, 655360, "averylongname", "area");
  b.bop();
  open(b);
  EXPECT_EQ(nextcommand(), 139);
  ASSERT_NE(fonts.fontlist, nullptr);
  EXPECT_STREQ(fonts.fontlist->name, "averylongname");
  EXPECT_STREQ(fonts.fontlist->area, "area");
  EXPECT_EQ(drv.poolblocks, 2);
}

}  // namespace
