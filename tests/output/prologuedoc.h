// Hand-written documents for the tests of the feature prologues
// (special.pro, finclude.pro, color.pro): the document frame as the
// converter writes it around the calls under test, and a Ghostscript render
// of the prologue files followed by the document.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gsrender.h"
#include "testutil.h"

namespace prologuedoc {

inline const std::string headers = ZARVO_SOURCE_DIR "/headers/";

// Letter size in scaled points, as @start receives it.
inline const long letterw = 40258437, letterh = 52099154;

// A: 2x2 black square standing on the baseline, advance 10.
// B: 8x3 frame, reference point at column 1 below the last row, advance 12.
inline const char* testfont =
    "/Fa 2 67 df\n"
    "<C0C0020280820A>65 D\n"
    "<FF81FF080381830C>I\n"
    "E\n";

struct docparts {
  int hres = 300, vres = 300, mag = 1000;
  std::string literal = "";  // the literal header block, before the start call
  std::string fonts = "";    // font definitions, inside TeXDict after @start
  std::string setup = "";    // after the prologue's "end": fstore calls
};

// Everything up to the first page; the pages follow inside "TeXDict begin".
inline std::string docstart(const docparts& d) {
  return "%!PS-Adobe-2.0\n" + d.literal + "TeXDict begin " + std::to_string(letterw) + " " +
         std::to_string(letterh) + " " + std::to_string(d.mag) + " " + std::to_string(d.hres) +
         " " + std::to_string(d.vres) + " (test.dvi) @start\n" + d.fonts + "end\n" + d.setup +
         "TeXDict begin\n";
}
inline std::string page(const std::string& body, int c0 = 1) {
  return std::to_string(c0) + " 0 bop\n" + body + "\neop\n";
}
inline const char* docend = "end\n";

// tex.pro, then the named prologues, then the document; `color` renders
// red, green and blue.  A PostScript error fails the test.
inline gsresult renderdoc(const std::vector<std::string>& prologues, const std::string& doc,
                          int dpi, bool color = false,
                          const std::vector<std::string>& extra = {}) {
  std::string dir = maketempdir();
  writefile(dir + "/doc.ps", doc);
  std::vector<std::string> files = {headers + "tex.pro"};
  for (const std::string& p : prologues) files.push_back(headers + p);
  files.push_back(dir + "/doc.ps");
  gsresult r = color ? gsrendercolor(files, dpi, 612, 792, extra)
                     : gsrender(files, dpi, 612, 792, extra);
  EXPECT_FALSE(r.errors) << r.log;
  return r;
}


}  // namespace prologuedoc
