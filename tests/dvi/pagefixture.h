// Shared plumbing for the page scanning, interpretation and section tests:
// a DVI file made with dvibuilder opened as the DVI stream, fonts built in
// memory (bitmap, resident, virtual) without any font files, and the output
// captured in memory.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "dvi/dvi.h"
#include "dvibuilder.h"
#include "fonts/fontmap.h"
#include "output/output.h"
#include "testutil.h"

// A stored glyph packet: PK flag byte of the given form (0 short, 4
// extended short, 7 long), w, h, hoff, voff in the form's width, then raster.
inline std::vector<uint8_t> glyph(int form, int32_t w, int32_t h, std::vector<uint8_t> raster = {}) {
  int width = form < 4 ? 1 : form < 7 ? 2 : 4;
  std::vector<uint8_t> p{static_cast<uint8_t>(0xE0 | form)};
  for (int32_t v : {w, h, int32_t{0}, int32_t{0}})
    for (int i = width - 1; i >= 0; --i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
  p.insert(p.end(), raster.begin(), raster.end());
  return p;
}

class pagetest : public zarvotest {
 public:
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
    drv.silent = true;
    drv.maxdrifth = drv.maxdriftv = 3;
    drv.mag = 1000;
  }
  // Makes the built file the DVI stream and reads its preamble.
  void open(dvibuilder& b) {
    std::string path = maketempdir() + "/t.dvi";
    ASSERT_TRUE(b.save(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    opendvi(f);
    takepreamble();
  }
  // Reads up to the next bop and past its header up to the back pointer,
  // binding the font definitions on the way.  Returns the position after the
  // bop byte.
  int32_t nextpage(bool withbackpointer = true) {
    int x = nextcommand();
    EXPECT_EQ(x, 139);
    int32_t pos = dvitell();
    pg.count0 = dvis4();
    dviskip(withbackpointer ? 40 : 36);
    return pos;
  }

  fontrec* font(int n) { return dvi.fontbynum[n]; }
  // A bitmap font as the PK loader leaves it.
  void bitmap(fontrec* f, int16_t charslots = 256) {
    f->loadstate = 1;
    f->charslots = charslots;
  }
  void setglyph(fontrec* f, int code, std::vector<uint8_t> packet, uint8_t flags = 0,
                int32_t width = 0, int16_t esc = 0) {
    packets_.push_back(std::make_unique<std::vector<uint8_t>>(std::move(packet)));
    charrec& ch = f->chars[code];
    ch.packet = packets_.back()->data();
    ch.packetlen = static_cast<int32_t>(packets_.back()->size());
    ch.flags = flags;
    ch.dviwidth = width;
    ch.escapement = esc;
  }
  void resident(fontrec* f) {
    f->loadstate = 1;
    f->resident = &psfont_;
  }
  // A virtual font whose local fonts are `locals` (first one current at
  // the start of each packet) and whose character code plays `packet`.
  void virtualfont(fontrec* f, std::vector<fontrec*> locals) {
    f->loadstate = 2;
    fontref** tail = &f->vfdefs;
    int n = 0;
    for (fontrec* l : locals) {
      refs_.push_back(std::make_unique<fontref>(fontref{n++, l, nullptr}));
      *tail = refs_.back().get();
      tail = &refs_.back()->next;
    }
  }
  void setpacket(fontrec* f, int code, const std::vector<uint8_t>& cmds, int32_t width = 0,
                 int16_t esc = 0) {
    std::vector<uint8_t> p{static_cast<uint8_t>(cmds.size() >> 8),
                           static_cast<uint8_t>(cmds.size())};
    p.insert(p.end(), cmds.begin(), cmds.end());
    setglyph(f, code, p, chdrawable, width, esc);
  }

  std::vector<std::unique_ptr<std::vector<uint8_t>>> packets_;
  std::vector<std::unique_ptr<fontref>> refs_;
  psfontrec psfont_{nullptr, "fr", "Times-Roman", nullptr, nullptr};
};
