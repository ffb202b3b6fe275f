// Virtual fonts: finding and reading VF files (packets, widths, local fonts
// and their sharing, the glyph pool, every reason a file is refused), the
// corpus's real virtual fonts, and documents set in virtual fonts converted
// by the program.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/paths.h"
#include "driver/driver.h"
#include "dvi/dvi.h"
#include "dvibuilder.h"
#include "fonts/fonts.h"
#include "pkwriter.h"
#include "testutil.h"
#include "tfmwriter.h"
#include "vfwriter.h"

namespace {

constexpr int32_t tenpoint = 655360;   // 10pt in DVI units (scaled points)

// DVI commands of a packet.
std::vector<uint8_t> commands(const std::function<void(dvibuilder&)>& body) {
  dvibuilder d;
  body(d);
  return d.bytes;
}

class vftest : public zarvotest {
 protected:
  std::string dir;
  size_t seen = 0;

  void SetUp() override {
    zarvotest::SetUp();
    startpool();
    if (dir.empty()) dir = maketempdir();   // kept by restart()
    paths.vfpath = dir.c_str();
    drv.mag = 1000;
    pg.tfmconv = 1.0 / 16;        // a fix-word of 2^20 is 65536 DVI units
    pg.hpixconv = 1.0 / 65536;    // one pixel per 65536 DVI units
    pg.sizetolerance = 273;
  }
  // A font of the DVI file, as a font definition leaves it.
  fontrec* define(const char* name, int32_t size = tenpoint, uint32_t checksum = 0,
                  const char* area = "") {
    fontrec* f = newfontrec(checksum, size, tenpoint, poolstring(name), poolstring(area));
    f->next = fonts.fontlist;
    fonts.fontlist = f;
    return f;
  }
  void write(const std::string& name, const vfdesc& d) { ASSERT_TRUE(writevf(dir + "/" + name, d)); }
  std::vector<uint8_t> packet(const charrec& ch) {
    return ch.packet ? std::vector<uint8_t>(ch.packet, ch.packet + ch.packetlen) : std::vector<uint8_t>{};
  }
  std::vector<fontref*> locals(const fontrec* f) {
    std::vector<fontref*> v;
    for (fontref* r = f->vfdefs; r; r = r->next) v.push_back(r);
    return v;
  }
};

TEST_F(vftest, PacketsWidthsAndLocalFontsAreStored) {
  vfdesc d;
  d.fonts = {vflocal{.number = 5, .name = "ba"},
             vflocal{.number = 2, .scale = 1 << 19, .name = "bb"}};
  d.chars = {
      vfchar{.code = 65, .tfm = 1 << 19, .dvi = {65, 66}},            // 5 pixels
      vfchar{.code = 66, .tfm = -262144, .dvi = {65}},                 // -2.5: long form
      vfchar{.code = 67, .tfm = 262144, .dvi = {65}, .longform = true},  // 2.5
      vfchar{.code = 0, .tfm = 0, .dvi = {}},                          // command 0
      vfchar{.code = 200, .tfm = 1 << 20, .dvi = commands([](dvibuilder& b) { b.putrule(1, 1); })},
  };
  write("vf.vf", d);
  fontrec* f = define("vf");
  f->chars[1] = charrec{9, nullptr, 3, 7, 0};   // cleared by the load
  ASSERT_EQ(readvffont(f), 1);
  EXPECT_EQ(errtext(), "");
  EXPECT_EQ(f->loadstate, fontvirtual);
  EXPECT_EQ(fonts.vf.file, nullptr);

  // The local fonts in the file's order, new records at the head of the list.
  auto l = locals(f);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0]->number, 5);
  EXPECT_STREQ(l[0]->font->name, "ba");
  EXPECT_EQ(l[0]->font->atsize, tenpoint);
  EXPECT_EQ(l[1]->number, 2);
  EXPECT_STREQ(l[1]->font->name, "bb");
  EXPECT_EQ(l[1]->font->atsize, tenpoint / 2);
  EXPECT_EQ(l[1]->font->dsize, tenpoint);
  EXPECT_EQ(fonts.fontlist, l[1]->font);
  EXPECT_EQ(fonts.fontlist->next, l[0]->font);
  EXPECT_EQ(fonts.fontlist->next->next, f);

  EXPECT_EQ(packet(f->chars[65]), (std::vector<uint8_t>{0, 2, 65, 66}));
  EXPECT_EQ(f->chars[65].dviwidth, tenpoint / 2);
  EXPECT_EQ(f->chars[65].escapement, 5);
  EXPECT_EQ(f->chars[65].flags, chdrawable);
  EXPECT_EQ(packet(f->chars[66]), (std::vector<uint8_t>{0, 1, 65}));
  EXPECT_EQ(f->chars[66].dviwidth, -163840);
  EXPECT_EQ(f->chars[66].escapement, -3);   // halves away from zero
  EXPECT_EQ(f->chars[67].escapement, 3);
  EXPECT_EQ(packet(f->chars[0]), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(f->chars[0].flags, chdrawable);
  EXPECT_EQ(packet(f->chars[200]), (std::vector<uint8_t>{0, 9, 137, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(f->chars[200].escapement, 10);
  const charrec& none = f->chars[1];
  EXPECT_EQ(none.packet, nullptr);
  EXPECT_EQ(none.dviwidth, 0);
  EXPECT_EQ(none.escapement, 0);
  EXPECT_EQ(none.flags, 0);
}

TEST_F(vftest, OnlyAFontWithAVFFileIsVirtual) {
  std::string other = maketempdir();
  vfdesc d;
  d.chars = {vfchar{.code = 65, .dvi = {}}};
  ASSERT_TRUE(writevf(other + "/ar.vf", d));
  write("vp.vf", d);

  fontrec* plain = define("none");
  EXPECT_EQ(readvffont(plain), 0);
  EXPECT_EQ(plain->loadstate, fontunloaded);
  // A font with an area is looked for there and nowhere else.
  EXPECT_EQ(readvffont(define("ar")), 0);
  EXPECT_EQ(readvffont(define("vp", tenpoint, 0, other.c_str())), 0);
  EXPECT_EQ(errtext(), "");
  drv.debugmask = 4;
  fontrec* a = define("ar", tenpoint, 0, other.c_str());
  EXPECT_EQ(readvffont(a), 1);
  EXPECT_EQ(a->loadstate, fontvirtual);
  EXPECT_NE(errtext().find("Loading virtual font ar.vf at 10.0pt\n"), std::string::npos) << errtext();
}

TEST_F(vftest, LocalFontsShareTheRecordsOfKnownFonts) {
  fontrec* known = define("ba", tenpoint, 111);
  vfdesc d;
  d.fonts = {vflocal{.number = 0, .checksum = 222, .name = "ba"},
             vflocal{.number = 1, .scale = 1 << 19, .name = "ba"},
             vflocal{.number = 2, .name = "ba", .area = "x"},
             // 10 DVI units more: within the size tolerance, but a DVI
             // font shares only an exact size.
             vflocal{.number = 3, .scale = (1 << 20) + 16, .name = "ba"}};
  d.chars = {vfchar{.code = 65}};
  write("v1.vf", d);
  fontrec* v1 = define("v1");
  ASSERT_EQ(readvffont(v1), 1);
  auto l = locals(v1);
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0]->font, known);
  EXPECT_EQ(known->checksum, 222u);   // the VF file's checksum replaces the old one
  EXPECT_NE(l[1]->font, known);
  EXPECT_EQ(l[1]->font->atsize, tenpoint / 2);
  EXPECT_NE(l[2]->font, known);
  EXPECT_STREQ(l[2]->font->area, "x");
  EXPECT_NE(l[3]->font, known);
  EXPECT_EQ(l[3]->font->atsize, tenpoint + 10);

  // A second virtual font naming the half-size font shares that record
  // too, and gives back the name it stored (the area's terminator stays).
  vfdesc e;
  e.fonts = {vflocal{.number = 7, .checksum = 0, .scale = 1 << 19, .name = "ba"}};
  e.chars = d.chars;
  write("v2.vf", e);
  fontrec* v2 = define("v2");
  l[1]->font->checksum = 5;
  char* before = drv.poolnext;
  ASSERT_EQ(readvffont(v2), 1);
  EXPECT_EQ(drv.poolnext, before + 1);
  EXPECT_EQ(v2->vfdefs->font, l[1]->font);
  EXPECT_EQ(l[1]->font->checksum, 0u);
  EXPECT_EQ(errtext(), "");
}

TEST_F(vftest, DesignSizeMayBeTwoUnitsOffAndChecksumsMustAgree) {
  struct {
    int32_t offset;        // fix-word units; 16 of them are one DVI unit here
    uint32_t vfsum, fontsum;
    bool sizewarning, sumwarning;
  } cases[] = {
      {32, 0, 0, false, false},  {-32, 0, 0, false, false}, {48, 0, 0, true, false},
      {-48, 0, 0, true, false},  {0, 5, 6, false, true},    {0, 0, 6, false, false},
      {0, 5, 0, false, false},   {0, 5, 5, false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.vfsum) + " " +
                 std::to_string(c.fontsum));
    restart();
    vfdesc d;
    d.designsize = (10 << 20) + c.offset;
    d.checksum = c.vfsum;
    d.chars = {vfchar{.code = 65, .dvi = {}}};
    write("foo.vf", d);
    ASSERT_EQ(readvffont(define("foo", tenpoint, c.fontsum)), 1);
    std::string t = errtext();
    EXPECT_EQ(t.find("zarvo: Design size mismatch in font foo.vf\n") != std::string::npos, c.sizewarning) << t;
    EXPECT_EQ(t.find("zarvo: Checksum mismatch in font foo.vf\n") != std::string::npos, c.sumwarning) << t;
  }
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> v;
  for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

TEST_F(vftest, MalformedFilesAreRefusedWithTheirReason) {
  vfdesc d;
  const auto pre = vfpreamble(d);
  const auto def = vffontdef(vflocal{.number = 0, .name = "ba"});
  const auto pkt = vfpacket(vfchar{.code = 65, .tfm = 1 << 20, .dvi = {65, 66, 67}});
  auto longpacket = [](int32_t pl, int32_t code) {
    return vfpacket(vfchar{.code = code, .dvi = {}, .pl = pl});
  };
  const std::vector<uint8_t> post{248, 248, 248};
  auto cut = [](std::vector<uint8_t> v, size_t n) {
    v.resize(v.size() - n);
    return v;
  };
  struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"empty file", {}, "unexpected eof"},
      {"not a preamble", {248, 202}, "expected pre"},
      {"a PK file's id", {247, 89}, "wrong id byte"},
      {"cut in the comment", cut(pre, pre.size() - 5), "unexpected eof"},
      {"cut in a font definition", join({pre, cut(def, 3)}), "unexpected eof"},
      {"cut in a packet", join({pre, def, cut(pkt, 1)}), "unexpected eof"},
      {"no postamble", join({pre, def, pkt}), "unexpected eof"},
      {"no packets", join({pre, def, post}), "unexpected command in preamble"},
      {"pre among the definitions", join({pre, {247}}), "unexpected command in preamble"},
      {"undefined command", join({pre, def, {250}}), "unexpected command in preamble"},
      {"negative length", join({pre, longpacket(-1, 65), post}), "negative length packet"},
      {"length 65534", join({pre, longpacket(65534, 65), post}), "packet too long"},
      {"length 2^31 - 1", join({pre, longpacket(0x7fffffff, 65), post}), "packet too long"},
      {"code 256", join({pre, longpacket(0, 256), post}), "character code out of range"},
      {"code -1", join({pre, longpacket(0, -1), post}), "character code out of range"},
      // Its low half is 65, which must not be taken for character 65.
      {"code 65536 + 65", join({pre, longpacket(0, 65536 + 65), post}), "character code out of range"},
      {"definition after a packet", join({pre, def, pkt, def, post}), "missing postamble"},
      {"post_post for post", join({pre, def, pkt, {249}}), "missing postamble"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    ASSERT_TRUE(writebytes(dir + "/foo.vf", c.bytes));
    fontrec* f = define("foo");
    EXPECT_EQ(exitstatus([f] { readvffont(f); }), 1);
    EXPECT_EQ(errtext(), std::string("zarvo: ! Bad VF file foo.vf: ") + c.reason + "\n");
    EXPECT_EQ(fonts.vf.file, nullptr);
  }

}

TEST_F(vftest, LongestPacketLoadsAndIsChargedInFull) {
  // 65533 command bytes and the two length bytes: more than getmem gives.
  std::vector<uint8_t> cmds(65533, 138);
  cmds[0] = 65;
  vfdesc d;
  d.chars = {vfchar{.code = 65, .tfm = 1 << 20, .dvi = cmds}};
  write("big.vf", d);
  fontrec* f = define("big");
  drv.debugmask = 4 | 128;
  int32_t before = drv.allocated;
  ASSERT_EQ(readvffont(f), 1);
  EXPECT_EQ(drv.allocated - before, 65535);
  EXPECT_NE(errtext().find("Allocating new raster memory (65535 req, 0 left)\nAlloc 65535\n"),
            std::string::npos)
      << errtext();
  const charrec& ch = f->chars[65];
  ASSERT_EQ(ch.packetlen, 65535);
  EXPECT_EQ(ch.packet[0], 0xff);
  EXPECT_EQ(ch.packet[1], 0xfd);
  EXPECT_EQ(ch.packet[2], 65);
  EXPECT_EQ(ch.packet[65534], 138);
  EXPECT_EQ(fonts.glyphpoolleft, 0);
}

TEST_F(vftest, PacketsShareGlyphChunksAndLargeOnesGiveUpTheChunk) {
  // Stored sizes (with the two length bytes) in this order.
  const int32_t sizes[] = {10, 241, 8000, 2, 8190, 240};
  vfdesc d;
  for (int i = 0; i < 6; ++i)
    d.chars.push_back(vfchar{.code = i, .dvi = std::vector<uint8_t>(sizes[i] - 2, 138)});
  write("pool.vf", d);
  fontrec* f = define("pool");
  drv.debugmask = 4;
  ASSERT_EQ(readvffont(f), 1);
  const uint8_t* p[6];
  for (int i = 0; i < 6; ++i) p[i] = f->chars[i].packet;
  EXPECT_EQ(p[1], p[0] + 10);      // a packet above 240 bytes that fits is carved
  EXPECT_EQ(p[4], p[3] + 2);       // a chunk filled exactly
  EXPECT_EQ(fonts.glyphpoolleft, 8192 - 240);
  EXPECT_EQ(errtext(),
            "Loading virtual font pool.vf at 10.0pt\n"
            "Allocating new raster memory (10 req, 0 left)\n"
            "Allocating new raster memory (8000 req, 7941 left)\n"   // its own block; the chunk is given up
            "Allocating new raster memory (2 req, 0 left)\n"
            "Allocating new raster memory (240 req, 0 left)\n");
}

// The corpus's virtual fonts: each of their 128 characters gets the width
// of the virtual font's own TFM file, read independently of the VF file.
TEST_F(vftest, CorpusVirtualFontsLoadWithTheirMetricWidths) {
  REQUIRE_SHARED();
  std::string corpus = shareddir() + "/corpus";
  std::string vfdir = corpus + "/vf", tfmdir = corpus + "/tfm";
  paths.vfpath = vfdir.c_str();
  paths.tfmpath = tfmdir.c_str();
  struct {
    const char* name;
    uint32_t checksum;
    std::vector<int32_t> localsizes;
  } cases[] = {
      {"ftmr7k", 76359235, {tenpoint}},
      {"ftmrc7k", 1394727603, {tenpoint, 524288}},
      {"fhvr7k", 2087107982, {tenpoint}},
      {"fbkro7k", 292251161, {tenpoint}},
  };
  fontrec* base = nullptr;   // ftmr6r at 10pt
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fontrec* v = define(c.name, tenpoint, c.checksum);
    ASSERT_EQ(readvffont(v), 1);
    fontrec* t = newfontrec(c.checksum, tenpoint, tenpoint, v->name, v->area);
    readtfmwidths(t);
    int n = 0;
    for (int k = 0; k < 256; ++k) {
      if (!v->chars[k].packet) continue;
      ++n;
      EXPECT_EQ(v->chars[k].dviwidth, t->chars[k].dviwidth) << k;
      EXPECT_EQ(v->chars[k].escapement, t->chars[k].escapement) << k;
      EXPECT_EQ(v->chars[k].packetlen, (v->chars[k].packet[0] << 8 | v->chars[k].packet[1]) + 2);
    }
    EXPECT_EQ(n, 128);
    std::vector<int32_t> sizes;
    for (fontref* r : locals(v)) sizes.push_back(r->font->atsize);
    EXPECT_EQ(sizes, c.localsizes);
    // Both Times fonts set ftmr6r at 10pt: one record.
    if (std::strcmp(c.name, "ftmr7k") == 0) base = v->vfdefs->font;
    if (std::strcmp(c.name, "ftmrc7k") == 0) {
      EXPECT_EQ(v->vfdefs->font, base);
    }
  }
  EXPECT_STREQ(base->name, "ftmr6r");
  EXPECT_EQ(errtext(), "");
}

// Damaged copies of the corpus's virtual fonts: every cut is an unexpected
// end, and changed bytes load or are refused, never worse.
TEST_F(vftest, DamagedCorpusFilesAreRefusedCleanly) {
  REQUIRE_SHARED();
  int loaded = 0, refused = 0;
  for (const char* name : {"ftmr7k", "ftmrc7k", "fhvr7k", "fbkro7k"}) {
    std::string bytes = readfile(shareddir() + "/corpus/vf/" + name + ".vf");
    ASSERT_FALSE(bytes.empty());
    std::vector<uint8_t> original(bytes.begin(), bytes.end());
    auto attempt = [&](const std::vector<uint8_t>& v) {
      restart();
      if (!writebytes(dir + "/fz.vf", v)) return std::string("cannot write");
      fontrec* f = define("fz");
      int status = exitstatus([f] { readvffont(f); });
      if (status == -1) {
        ++loaded;
        for (const charrec& ch : f->chars)
          if (ch.packet && ch.packetlen != (ch.packet[0] << 8 | ch.packet[1]) + 2)
            return std::string("packet length disagrees");
        return std::string("loaded");
      }
      ++refused;
      // The last line: warnings about sizes may come before it.
      std::string t = errtext();
      size_t last = t.rfind('\n', t.size() >= 2 ? t.size() - 2 : 0);
      return last == std::string::npos || t.size() < 2 ? t : t.substr(last + 1);
    };
    for (size_t n = 0; n < original.size() - 4; n += 7) {
      std::vector<uint8_t> v(original.begin(), original.begin() + static_cast<long>(n));
      EXPECT_EQ(attempt(v), "zarvo: ! Bad VF file fz.vf: unexpected eof\n") << name << " cut at " << n;
    }
    for (size_t at = 0; at < original.size(); at += 5) {
      for (uint8_t b : {uint8_t(0), uint8_t(0xff), uint8_t(0xf3), uint8_t(original[at] ^ 0x80)}) {
        std::vector<uint8_t> v = original;
        v[at] = b;
        std::string r = attempt(v);
        bool clean = r == "loaded" || r.rfind("zarvo: ! Bad VF file fz.vf: ", 0) == 0 ||
                     r == "zarvo: ! out of string space\n";
        EXPECT_TRUE(clean) << name << " byte " << at << " = " << int(b) << ": " << r;
      }
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

// ---------------------------------------------------------------------------
// Documents set in virtual fonts, converted by the program: a bitmap font
// "ba" (character 65, 8x8 pixels, 21 pixels wide at 10pt and 300 dpi)
// underneath.

class vfdocument : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    dir = maketempdir();
    tfmdesc t;
    t.bc = t.ec = 65;
    t.widths = {1 << 19};
    ASSERT_TRUE(writetfm(dir + "/ba.tfm", t));
    pkdesc p;
    pkglyph g;
    g.code = 65;
    g.tfm = 1 << 19;
    g.dx = 21 << 16;
    g.rows = std::vector<std::string>(8, "********");
    p.glyphs = {g};
    ASSERT_TRUE(writepk(dir + "/ba.300pk", p));
  }
  // A virtual font whose character 65 is character 65 of `next` (none: no
  // local font), optionally with filler bytes after it.
  void chainlink(const std::string& name, const std::string& next, size_t filler = 0) {
    vfdesc d;
    if (!next.empty()) d.fonts = {vflocal{.number = 0, .name = next}};
    std::vector<uint8_t> cmds{65};
    cmds.resize(1 + filler, 138);
    d.chars = {vfchar{.code = 65, .tfm = 1 << 19, .dvi = cmds}};
    ASSERT_TRUE(writevf(dir + "/" + name + ".vf", d));
  }
  // Converts a page setting character 65 of `font` at 10pt.
  runresult convert(const std::string& font) {
    dvibuilder b;
    b.pre();
    b.bop();
    b.fntdef(0, 0, tenpoint, tenpoint, font);
    b.fnt(0);
    b.setchar(65);
    b.eop();
    b.post();
    EXPECT_TRUE(b.save(dir + "/doc.dvi"));
    return runzarvo({"-q", "-M", "-o", "out.ps", "doc.dvi"}, dir,
                    {"TEXFONTS=" + dir, "VFFONTS=" + dir, "TEXPKS=" + dir + "/%f.%dpk",
                     "TEXCONFIG=" + dir, "HOME=" + dir, "PRINTER=",
                     "ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers"});
  }
  // The page's text.
  std::string shown() {
    std::string ps = readfile(dir + "/out.ps");
    size_t at = ps.find("%%Page:");
    return at == std::string::npos ? "" : ps.substr(at, ps.find("%%Trailer", at) - at);
  }
};

TEST_F(vfdocument, NineNestedVirtualFontsPrintAndTheTenthIsFatal) {
  for (int i = 0; i < 9; ++i) chainlink("v" + std::to_string(i), i < 8 ? "v" + std::to_string(i + 1) : "ba");
  runresult r = convert("v0");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(shown().find("(A)"), std::string::npos) << readfile(dir + "/out.ps");

  for (int i = 0; i < 10; ++i) chainlink("w" + std::to_string(i), i < 9 ? "w" + std::to_string(i + 1) : "ba");
  r = convert("w0");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("zarvo: ! virtual recursion stack overflow\n"), std::string::npos) << r.err;
}

// A virtual font whose local font is itself (the same name and size: the
// same record) nests until the stack is full.
TEST_F(vfdocument, VirtualFontSettingItselfOverflows) {
  chainlink("self", "self");
  runresult r = convert("self");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("zarvo: ! virtual recursion stack overflow\n"), std::string::npos) << r.err;
}

TEST_F(vfdocument, CharacterInAVirtualFontWithoutLocalFontsIsNoFontSelected) {
  chainlink("e0", "");
  runresult r = convert("e0");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("zarvo: ! Bad DVI file: no font selected\n"), std::string::npos) << r.err;
}

TEST_F(vfdocument, LongestPacketPrints) {
  chainlink("big", "ba", 65532);
  runresult r = convert("big");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(shown().find("(A)"), std::string::npos) << readfile(dir + "/out.ps");
}

}  // namespace
