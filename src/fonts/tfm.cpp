// Font metrics: TFM widths for fonts that have no bitmaps, and the
// fixed-point product every width goes through.
#include <cstring>

#include "base/arith.h"
#include "base/base.h"
#include "base/paths.h"
#include "fonts/fontrec.h"
#include "fonts/fonts.h"
#include "output/page.h"

namespace {

const char* tfmarea(const fontrec* font) { return font->area ? font->area : ""; }

[[noreturn]] void tfmfail(const char* text) {
  srcclose(fonts.tfm);
  fatal("! Bad TFM file %s: %s", fonts.tfmopened, text);
}

[[noreturn]] void tfmeof(bytesource& /*source*/) { tfmfail("unexpected end of file"); }

}  // namespace

// A width must come out the same here as in every other reader of widths,
// so the two truncating divisions stay exactly as they are, and so do the
// places where the 32-bit sums wrap.
int32_t fixmul(int32_t a, int32_t b) {
  // A negative operand is multiplied by its magnitude and the result
  // negated.  The magnitudes are taken unsigned, so that -2^31 has one too.
  bool negative = (a < 0) != (b < 0);
  uint32_t ua = a < 0 ? 0u - uint32_t(a) : uint32_t(a);
  uint32_t ub = b < 0 ? 0u - uint32_t(b) : uint32_t(b);
  uint32_t ah = ua >> 15, al = ua & 32767, bh = ub >> 15, bl = ub & 32767;
  uint32_t t = (al * bl) >> 15;
  int32_t s = int32_t(t + ah * bl + al * bh) / 32;
  uint32_t r = uint32_t(s) + ah * bh * 1024;
  return int32_t(negative ? 0u - r : r);
}

void locatetfm(fontrec* font) {
  const char* area = tfmarea(font);
  const char* dir = *area ? areapath(area) : paths.tfmpath;
  std::snprintf(fonts.tfmname, sizeof fonts.tfmname, "%s.tfm", font->name);
  std::snprintf(fonts.tfmopened, sizeof fonts.tfmopened, "%s", fonts.tfmname);
  FILE* f = search(dir, fonts.tfmname, "rb");
  if (!f) {
    messagef("Can't open font metric file %s%s (%s)", area, fonts.tfmname,
             searchreason(dir, fonts.tfmname).c_str());
    message("I will use cmr10.tfm instead, so expect bad output.");
    std::snprintf(fonts.tfmopened, sizeof fonts.tfmopened, "cmr10.tfm");
    f = search(dir, "cmr10.tfm", "rb");
    if (!f) message("! I can't find cmr10.tfm; please reinstall me with proper paths");
  }
  srcopenfile(fonts.tfm, f, fonts.tfmopened, tfmeof);
}

// w x hpixconv rounded to the nearest pixel, halves away from zero.
int16_t pixelround(int32_t w) {
  double x = double(w) * pg.hpixconv;
  int32_t r = w >= 0 ? toint32(x + 0.5) : -toint32(-x + 0.5);
  return narrow16(r);
}

int16_t readtfmwidths(fontrec* font) {
  locatetfm(font);
  tfmread2();  // lf
  int32_t lh = int32_t(tfmread2());
  int32_t bc = int32_t(tfmread2());
  int32_t ec = int32_t(tfmread2());
  int32_t nw = int32_t(tfmread2());
  for (int i = 0; i < 7; i++) tfmread2();
  // The tables below hold 256 codes and 256 widths; a file that claims
  // more is not a TFM file, and nothing of it is used.
  if (lh < 2) tfmfail("header too short");
  if (ec > 255 || bc > ec + 1) tfmfail("character codes out of range");
  if (nw > 256) tfmfail("too many widths");

  uint32_t checksum = uint32_t(tfmread4());
  if (checksum != 0 && font->checksum != 0 && checksum != font->checksum)
    messagef("Checksum mismatch in %s", fonts.tfmname);
  int32_t ds = toint32(double(tfmread4()) * pg.tfmconv);
  if (int64_t(ds) < int64_t(font->dsize) - pg.sizetolerance ||
      int64_t(ds) > int64_t(font->dsize) + pg.sizetolerance)
    messagef("Design size mismatch in %s", fonts.tfmname);
  for (int32_t i = 2; i < lh; i++) tfmread4();

  int widthindex[256];
  for (int& w : widthindex) w = -1;
  int16_t count = 0;
  for (int32_t k = bc; k <= ec; k++) {
    uint32_t b0 = tfmread1();
    uint32_t rest = tfmread1() | tfmread1() | tfmread1();
    if (b0 >= uint32_t(nw)) tfmfail("width index out of range");
    widthindex[k] = int(b0);
    if (b0 | rest) count++;
  }
  int32_t scaled[256];
  for (int32_t i = 0; i < nw; i++) scaled[i] = fixmul(tfmread4(), font->atsize);
  srcclose(fonts.tfm);

  for (int k = 0; k < 256; k++) {
    if (widthindex[k] < 0) continue;
    charrec& ch = font->chars[k];
    ch.dviwidth = scaled[widthindex[k]];
    ch.escapement = pixelround(ch.dviwidth);
    ch.flags = font->resident ? 1 : 0;
  }
  font->loadstate = fontloaded;
  return count;
}
