// One page of our PostScript against the reference renderer's image of the
// same DVI page (../shared/tools/refrender.sh): both rendered, compared by
// tests/support/pagediff.py, and judged by the same strict rules for every
// page test, so that a test states only what its page has of its own.
//
// A page agrees when, at the best shift within one pixel,
//   - the differing pixels are under `pagelimit` of the page and under the
//     ink limit of the page's kind (or its own recorded figure) of the
//     inked pixels, so that a sparse page cannot lose much of its ink and a
//     dense one cannot hide a fault under a share of the whole page;
//   - that best shift is the one the page's fonts give: (0, 0) for outline
//     fonts, `bitmapshift` for text in bitmap fonts (drawings among such
//     text too, unless they carry most of the ink); a page that agrees
//     better one pixel away has something misplaced;
//   - with colour, each of red, green and blue agrees on its own.
#pragma once
#include <string>

// Percent of all the pixels of a page that may differ.
constexpr double pagelimit = 0.5;

// Percent of the inked pixels (ink in either image) that may differ, by
// kind of page, each set above the clean figures and below what a page
// missing every tenth character code gives (11 to 16 percent on the glyph
// tables, 17 to 33 on running text and drawings).
//   Outline fonts (printer-resident Type 1, virtual fonts over them) at
//   their exact places: the same outlines rendered twice; clean 0.0 to 4.4.
constexpr double outlineinklimit = 6;
//   Bitmap fonts at their exact places (-e 0): the PK glyphs were rasterised
//   once into whole pixels, the reference's outlines are anti-aliased, so
//   every glyph's edge differs here and there; clean 0.5 to 9.7 (a sparse
//   title page losing every tenth character code: 11.2).
constexpr double bitmapinklimit = 10;
//   Bitmap fonts with the standard maxdrift (3 pixels at 300 dpi, 6 at
//   600): characters inside a word may sit a pixel or two away from their
//   rounded exact place, by design, where the reference places each
//   exactly; clean 9.4 to 17.0.
constexpr double driftinklimit = 21;

// The reference renders outlines; a bitmap glyph placed the usual way (its
// reference pixel row voff standing on the baseline's pixel row, which lies
// below the baseline) prints one pixel lower than the outline's edge on the
// baseline itself.  So text in bitmap fonts agrees best with the reference
// moved one pixel down, and only there.
constexpr int bitmapshift = 1;

struct pagecheck {
  std::string dvi = {};  // the DVI file
  std::string ps = {};   // our document of it
  int page = 1;
  int dpi = 300;
  bool bitmap = true;    // text in bitmap fonts: best at (0, bitmapshift)
  bool drift = false;    // converted with the standard maxdrift, not -e 0
  bool colour = false;   // red, green and blue compared each
  // A page that differs from the reference for a known reason of the
  // reference: its clean figure with a small margin (percent of the ink),
  // and the reason, in place of its kind's limit.
  double inklimit = 0;
  const char* why = nullptr;
  std::string collection = {};  // the reference's fonts and map; "" for the corpus
  bool mendwidths = false;  // stroke widths put back into the reference's SVG
  int rows = 0;             // compare only the top rows
  bool turn = false;        // ours turned a quarter clockwise (landscape)
  std::string refpaper = {};  // the reference's PAPER ("": its papersize special)
};

// Renders and compares the page and reports every broken rule as a test
// failure, naming the page; prints the comparison's lines.  True when the
// page agrees.  Call REQUIRE_RENDERING() first.
bool expectpage(const pagecheck& c);
