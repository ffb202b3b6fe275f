// Renders PostScript with Ghostscript into gray or colour page images and
// reads their pixels back, so that tests can check where ink really lands on
// a sheet.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A pixel's colour, each channel 0 to 255.
struct gscolor {
  int r = 255, g = 255, b = 255;
};

// One rendered page, row 0 at the top of the sheet: 8-bit gray (0 is black)
// with one channel, or 8-bit red, green and blue with three.
struct gspage {
  int width = 0;
  int height = 0;
  int channels = 1;
  std::vector<uint8_t> pix;
  // True when the pixel is darker than mid-gray (for colour: the mean of
  // its channels); false outside the page.
  bool ink(int x, int y) const;
  // The pixel's colour (gray in all three for a gray page); white outside.
  gscolor color(int x, int y) const;
};

// The smallest rectangle holding every inked pixel of a region, edges
// inclusive; `found` is false when the region holds no ink.
struct inkbox {
  bool found = false;
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};
// The region is x0..x1, y0..y1 inclusive; -1 for x1 or y1 means the page's edge.
inkbox findink(const gspage& page, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1);
long countink(const gspage& page, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1);

struct gsresult {
  int status = -1;
  std::string log;            // everything Ghostscript wrote
  bool errors = true;         // non-zero status or an "Error:" in the log
  std::vector<gspage> pages;  // in output order
};

// True when a Ghostscript binary (`gs`) can be run.  Under ZARVO_NOSKIP a
// missing one is also a failure of the calling test; REQUIRE_GS() says it
// in one step.
bool havegs();

// Runs `gs -dSAFER -dBATCH -dNOPAUSE` on the files in order (a prologue and
// a document body may be given separately), on a sheet of `widthpt` by
// `heightpt` PostScript points held fixed, at `dpi`, with no anti-aliasing,
// and reads back every page.  `extra` is added to the command line.
gsresult gsrender(const std::vector<std::string>& psfiles, int dpi, int widthpt = 612,
                  int heightpt = 792, const std::vector<std::string>& extra = {});

// The same in colour: the pages have three channels.
gsresult gsrendercolor(const std::vector<std::string>& psfiles, int dpi, int widthpt = 612,
                       int heightpt = 792, const std::vector<std::string>& extra = {});

// Where a PostScript file's first page puts its ink, in PostScript points
// (y up), rendered alone at `dpi` on a letter sheet; `ok` is false, with
// Ghostscript's log in `log`, when it did not render cleanly.
struct pointbox {
  bool ok = false;
  std::string log;
  double left = 0, bottom = 0, right = 0, top = 0;
};
pointbox inkalone(const std::string& file, int dpi);

// Reads a binary PGM (P5) or PPM (P6) file with 8-bit samples; false when
// malformed.
bool readpgm(const std::string& path, gspage& page);
