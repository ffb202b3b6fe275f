/*
 * Renders one page twice, by the reference script and by Ghostscript from our PostScript, has a
 * Python script compare the two images, and judges the figures it prints. The reference must come
 * first, because its pixel size sets the sheet for our rendering. The steps hand their results on
 * as files in one temporary directory. A step that cannot run ends the check at once with a
 * failure, but after the comparison every channel is tested against every rule, so one run reports
 * all that is wrong.
 */
#include "pagecompare.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "testutil.h"

namespace {

// Paths go into shell commands through this, so spaces and quotes in them do no harm to the word.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The width and height of a PNG file, from its header chunk.
bool pngsize(const std::string& path, long& w, long& h) {
  std::ifstream f(path, std::ios::binary);
  unsigned char b[24];
  if (!f.read(reinterpret_cast<char*>(b), sizeof b)) return false;
  if (b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return false;
  // Big-endian, like all PNG numbers: width in bytes 16 to 19, height in bytes 20 to 23.
  w = (long(b[16]) << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
  h = (long(b[20]) << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
  return w > 0 && h > 0;
}

// One channel's line of pagediff.py.
struct channelfigures {
  // The whole line, repeated in the printed report and in failure messages.
  std::string line;
  std::string name;
  // Both in percent: of all the page's pixels, and of the inked ones.
  double pageshare = 0, inkshare = 0;
  int dx = 0, dy = 0;
};

// False for a line of any other shape, which lets the caller pass over other output of the script.
bool parse(const std::string& line, channelfigures& f) {
  char name[16];
  long n = 0, total = 0;
  // Reads a line that starts like "red: differ 0.12% at shift dx=0 dy=1 (1200 of 1000000 pixels;
  // 3.4". The two pixel counts are read just to reach the ink share; text after it is not checked.
  // The width 15 leaves room for the terminator in `name`.
  if (std::sscanf(line.c_str(), "%15[a-z]: differ %lf%% at shift dx=%d dy=%d (%ld of %ld pixels; %lf",
                  name, &f.pageshare, &f.dx, &f.dy, &n, &total, &f.inkshare) != 7)
    return false;
  f.name = name;
  f.line = line;
  return true;
}

}  // namespace

bool expectpage(const pagecheck& c) {
  // For a path without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is
  // used.
  std::string label = c.dvi.substr(c.dvi.rfind('/') + 1) + " page " + std::to_string(c.page) +
                      " at " + std::to_string(c.dpi) + " dpi";
  SCOPED_TRACE(label);
  std::string dir = maketempdir();
  std::string p = std::to_string(c.page), r = std::to_string(c.dpi);
  std::string ref = dir + "/ref.png", ours = dir + "/ours.png";

  // Assignments put before the command, so they hold for the reference script alone. KEEP_SVG goes
  // with the mending step, which reads ref.svg from the same directory.
  std::string env = "ZARVO_CORPUS=" + quote(c.collection.empty() ? corpus() : c.collection);
  if (c.mendwidths) env += " KEEP_SVG=1";
  if (!c.refpaper.empty()) env += " PAPER=" + quote(c.refpaper);
  runresult a = runshell(env + " " + quote(tools() + "/refrender.sh") + " " + quote(c.dvi) + " " +
                         quote(ref) + " " + p + " " + r);
  if (a.status != 0) {
    ADD_FAILURE() << "the reference rendering failed: " << a.out;
    return false;
  }
  // Draws ref.png again from the mended SVG, so the size and the comparison below use the mended
  // image. With && a failure of either program shows in the status.
  if (c.mendwidths) {
    runresult m = runshell("/usr/bin/python3 " + quote(ZARVO_SOURCE_DIR "/tests/support/mendwidths.py") +
                           " " + quote(dir + "/ref.svg") + " " + quote(dir + "/mended.svg") +
                           " && rsvg-convert -d " + r + " -p " + r + " -b white -o " + quote(ref) +
                           " " + quote(dir + "/mended.svg"));
    if (m.status != 0) {
      ADD_FAILURE() << "mending the reference failed: " << m.out;
      return false;
    }
  }

  // Our page on the reference's sheet (turned back for a landscape page),
  // as ../shared/tools/psrender.sh renders it, in colour where asked.
  long w = 0, h = 0;
  if (!pngsize(ref, w, h)) {
    ADD_FAILURE() << "the reference rendering wrote no page image";
    return false;
  }
  // Our page is still unturned when rendered, so its sheet has the reference's sides exchanged;
  // --turn below tells the comparison.
  if (c.turn) std::swap(w, h);
  char sheet[96];
  // Three decimals keep the sheet on the reference's pixel count: 2550 pixels at 300 dpi are
  // 612.000 points, 2481 are 595.440.
  std::snprintf(sheet, sizeof sheet, "-dDEVICEWIDTHPOINTS=%.3f -dDEVICEHEIGHTPOINTS=%.3f",
                w * 72.0 / c.dpi, h * 72.0 / c.dpi);
  // UseFastColor: CMYK to RGB by the plain formula, as the SVG colours of
  // the reference are made.
  runresult b = runshell(std::string("gs -q -dSAFER -dBATCH -dNOPAUSE ") +
                         (c.colour ? "-sDEVICE=png16m -dUseFastColor" : "-sDEVICE=pnggray") +
                         " -r" + r + " " + sheet +
                         " -dFIXEDMEDIA -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -dFirstPage=" + p +
                         " -dLastPage=" + p + " -sOutputFile=" + quote(ours) + " " + quote(c.ps) +
                         " </dev/null 2>&1");
  // The log is searched as well as the status, and 2>&1 above brings error output into it.
  if (b.status != 0 || b.out.find("Error") != std::string::npos) {
    ADD_FAILURE() << "Ghostscript failed on our document: " << b.out.substr(0, 2000);
    return false;
  }

  int expectdy = c.bitmap ? bitmapshift : 0;
  std::string cmd = "/usr/bin/python3 " + quote(ZARVO_SOURCE_DIR "/tests/support/pagediff.py") +
                    " " + quote(ours) + " " + quote(ref) + " --expect 0," +
                    std::to_string(expectdy);
  if (c.colour) cmd += " --colour";
  if (c.turn) cmd += " --turn";
  if (c.rows > 0) cmd += " --rows " + std::to_string(c.rows);
  runresult d = runshell(cmd);
  std::vector<channelfigures> channels;
  std::istringstream lines(d.out);
  for (std::string line; std::getline(lines, line);) {
    channelfigures f;
    if (parse(line, f)) channels.push_back(f);
  }
  // The count matters: with no parsed line the loop below would not run and the page would pass.
  if (d.status != 0 || channels.size() != (c.colour ? 3u : 1u)) {
    ADD_FAILURE() << "the comparison failed: " << d.out;
    return false;
  }

  // A page's own figure wins over its kind's limit. Otherwise outlines get 6, and bitmap text 21
  // with drift or 10 without; `drift` has no effect on outline pages.
  double inklimit = c.inklimit > 0 ? c.inklimit
                    : !c.bitmap    ? outlineinklimit
                    : c.drift      ? driftinklimit
                                   : bitmapinklimit;
  bool ok = true;
  std::string where = "\n(ours.png and ref.png in " + dir + ", kept with ZARVO_KEEP_TEMP=1)";
  for (const channelfigures& f : channels) {
    std::printf("%s: %s\n", label.c_str(), f.line.c_str());
    std::string why = c.why ? std::string(" (its own figure: ") + c.why + ")" : "";
    // A share equal to the limit already fails: 0.5 percent of the page is too much.
    if (f.pageshare >= pagelimit) {
      ADD_FAILURE() << f.name << ": " << f.pageshare << "% of the page differs, the limit is "
                    << pagelimit << "%\n" << f.line << where;
      ok = false;
    }
    if (f.inkshare >= inklimit) {
      ADD_FAILURE() << f.name << ": " << f.inkshare << "% of the ink differs, the limit is "
                    << inklimit << "%" << why << "\n" << f.line << where;
      ok = false;
    }
    // Judged apart from the shares, so a page with few differing pixels still fails if it fits
    // best one pixel away.
    if (f.dx != 0 || f.dy != expectdy) {
      ADD_FAILURE() << f.name << ": agrees best at dx=" << f.dx << " dy=" << f.dy
                    << ", where it must agree best at dx=0 dy=" << expectdy
                    << (c.bitmap ? " (bitmap fonts)" : "") << "\n" << f.line << where;
      ok = false;
    }
  }
  std::fflush(stdout);
  return ok;
}
