/*
 * Runs Ghostscript through the shell on PostScript files, has it write one raw image per page into
 * a fresh temporary directory, and loads those images into memory. The gray and colour entry
 * points share one routine and differ in the device and options they hand it. The measuring
 * functions work on a loaded page alone, so one rendering can be examined many times. The ink box
 * in points chains the whole path, from file to rendered page to pixel edges to PostScript
 * coordinates.
 */
#include "gsrender.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "testutil.h"

// Samples lie row by row with a pixel's channels side by side. The colour test compares the sum
// with 384 instead of dividing: pure red sums to 255 and is ink, yellow sums to 510 and is not.
bool gspage::ink(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  size_t at = (static_cast<size_t>(y) * width + x) * channels;
  if (channels == 1) return pix[at] < 128;
  return pix[at] + pix[at + 1] + pix[at + 2] < 3 * 128;
}

gscolor gspage::color(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  size_t at = (static_cast<size_t>(y) * width + x) * channels;
  if (channels == 1) return {pix[at], pix[at], pix[at]};
  return {pix[at], pix[at + 1], pix[at + 2]};
}

namespace {

// A region wholly right of or below the page ends up empty: on a page 612 wide, x0 = 700 stays
// while x1 becomes 611, so the callers' loops never run.
void clip(const gspage& p, int& x0, int& y0, int& x1, int& y1) {
  if (x1 < 0 || x1 >= p.width) x1 = p.width - 1;
  if (y1 < 0 || y1 >= p.height) y1 = p.height - 1;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
}

// Makes one shell word. A quote inside closes the string, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Skips white space and '#' comments of a PGM header.
void skipspace(const std::string& b, size_t& at) {
  while (at < b.size()) {
    if (b[at] == '#') {
      while (at < b.size() && b[at] != '\n') ++at;
    } else if (b[at] == ' ' || b[at] == '\t' || b[at] == '\n' || b[at] == '\r') {
      // Also takes the newline at which the comment loop above stopped.
      ++at;
    } else {
      break;
    }
  }
}

// Leaves `at` on the first character after the digits; fails when no digit follows the white
// space.
bool readnumber(const std::string& b, size_t& at, long& v) {
  skipspace(b, at);
  if (at >= b.size() || b[at] < '0' || b[at] > '9') return false;
  v = 0;
  while (at < b.size() && b[at] >= '0' && b[at] <= '9') {
    v = v * 10 + (b[at++] - '0');
    // Tested after each digit, so v is at most 1000000 before the next multiplication and cannot
    // overflow.
    if (v > 1000000) return false;
  }
  return true;
}

}  // namespace

inkbox findink(const gspage& page, int x0, int y0, int x1, int y1) {
  clip(page, x0, y0, x1, y1);
  inkbox b;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (page.ink(x, y)) {
        if (!b.found) {
          b = {true, x, y, x, y};
        } else {
          if (x < b.x0) b.x0 = x;
          if (x > b.x1) b.x1 = x;
          // Rows are visited top down, so the latest inked row is the lowest one, and y0 from the
          // first hit stays right.
          b.y1 = y;
        }
      }
  return b;
}

long countink(const gspage& page, int x0, int y0, int x1, int y1) {
  clip(page, x0, y0, x1, y1);
  long n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += page.ink(x, y);
  return n;
}

// The page is assigned after every check has passed, so a false return leaves it as it was.
bool readpgm(const std::string& path, gspage& page) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return false;
  int channels = b[1] == '6' ? 3 : 1;
  size_t at = 2;
  long w = 0, h = 0, maxval = 0;
  if (!readnumber(b, at, w) || !readnumber(b, at, h) || !readnumber(b, at, maxval)) return false;
  if (w <= 0 || h <= 0 || maxval != 255 || at >= b.size()) return false;
  ++at;  // the single white-space character before the samples
  size_t n = static_cast<size_t>(w) * static_cast<size_t>(h) * channels;
  // Too few samples are refused; bytes beyond the last sample are ignored.
  if (b.size() - at < n) return false;
  page.width = static_cast<int>(w);
  page.height = static_cast<int>(h);
  page.channels = channels;
  page.pix.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
  return true;
}

bool havegs() {
  std::string missing = toolsmissing({"gs"});
  if (!missing.empty() && noskip()) ADD_FAILURE() << missing << " (ZARVO_NOSKIP: no test may be skipped)";
  return missing.empty();
}

namespace {

gsresult render(const std::string& device, const std::vector<std::string>& psfiles, int dpi,
                int widthpt, int heightpt, const std::vector<std::string>& extra) {
  gsresult r;
  std::string dir = maketempdir();
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device + " -r" +
                    std::to_string(dpi) +
                    " -dDEVICEWIDTHPOINTS=" + std::to_string(widthpt) +
                    " -dDEVICEHEIGHTPOINTS=" + std::to_string(heightpt) +
                    " -dFIXEDMEDIA -dTextAlphaBits=1 -dGraphicsAlphaBits=1 -sOutputFile=" +
                    quote(dir + "/page%03d.pnm");
  // Added unquoted, so the shell splits an entry at its spaces, and placed before the files so
  // that the options are set when Ghostscript reads them.
  for (const std::string& e : extra) cmd += " " + e;
  for (const std::string& f : psfiles) cmd += " " + quote(f);
  cmd += " </dev/null";
  runresult run = runshell(cmd);
  r.status = run.status;
  r.log = run.out;
  // Ghostscript numbers the images from 1. The first one absent or unreadable ends the list, so
  // pages[i] is output page i + 1.
  for (int i = 1;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/page%03d.pnm", i);
    gspage p;
    if (!readpgm(dir + name, p)) break;
    r.pages.push_back(std::move(p));
  }
  r.errors = r.status != 0 || r.log.find("Error") != std::string::npos;
  return r;
}

}  // namespace

gsresult gsrender(const std::vector<std::string>& psfiles, int dpi, int widthpt, int heightpt,
                  const std::vector<std::string>& extra) {
  return render("pgmraw", psfiles, dpi, widthpt, heightpt, extra);
}

// UseFastColor turns CMYK into RGB by the plain formula (each of red, green
// and blue is 1 minus the sum of its opposite and black, at least 0) rather
// than through colour profiles, so a test can work out the pixel it expects.
gsresult gsrendercolor(const std::vector<std::string>& psfiles, int dpi, int widthpt,
                       int heightpt, const std::vector<std::string>& extra) {
  std::vector<std::string> all = {"-dUseFastColor"};
  all.insert(all.end(), extra.begin(), extra.end());
  return render("ppmraw", psfiles, dpi, widthpt, heightpt, all);
}

// The box is filled in whenever a page came out, even if `ok` is false because of errors. A blank
// page leaves `ok` true and gives a box of no size: left and right 0, bottom and top both at the
// sheet's height.
pointbox inkalone(const std::string& file, int dpi) {
  gsresult g = gsrender({file}, dpi);
  pointbox b;
  b.ok = !g.errors && !g.pages.empty();
  b.log = g.log;
  if (g.pages.empty()) return b;
  inkbox k = findink(g.pages[0]);
  double pt = 72.0 / dpi;
  int h = g.pages[0].height;
  b.left = k.x0 * pt;
  // Rows count down from the top and y1 is inclusive, so the lower edge of the ink is y1 + 1 rows
  // down. At 72 dpi on 792 rows, ink in rows 692 to 791 gives bottom 0 and top 100.
  b.bottom = (h - k.y1 - 1) * pt;
  b.right = (k.x1 + 1) * pt;
  b.top = (h - k.y0) * pt;
  return b;
}
