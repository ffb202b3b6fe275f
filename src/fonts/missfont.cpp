// Missing fonts: the command that would make a font, logged to
// "missfont.log", added to a "dvidrv" job file, or reported (never run).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base.h"
#include "base/paths.h"
#include "fonts/fonts.h"
#include "platform/platform.h"

namespace {

// Used when MAKETEXPK supplies nothing. For cmr10 wanted at 720 dpi from base 600, requestfont
// turns it into "command /c MakeTeXP cmr10 720 600  1.200000000"; the second space before the
// magnification is padding from "%12.9f".
const char* const defaulttemplate = "command /c MakeTeXP %n %d %b %m";

// Appends to a bounded buffer: at most limit characters, always terminated.
struct bounded {
  // Must have room for limit + 1 bytes, since the terminator may land at buf[limit].
  char* buf;
  size_t limit;
  size_t len = 0;
  void add(char c) {
    // Once full, further characters are dropped silently, so an overlong command is cut rather
    // than refused.
    if (len < limit) buf[len++] = c;
    buf[len] = 0;
  }
  void add(const char* s) {
    while (*s) add(*s++);
  }
  void addint(long n) {
    char t[24];
    std::snprintf(t, sizeof t, "%ld", n);
    add(t);
  }
};

const char* commandtemplate() {
  if (!fonts.commandtemplate) {
    // Safe mode ignores the environment. The choice is cached in fonts, so the variable is
    // consulted only for the first missing font until resetfonts clears it.
    const char* env = drv.safemode ? nullptr : std::getenv("MAKETEXPK");
    fonts.commandtemplate = env ? poolstring(env) : defaulttemplate;
  }
  return fonts.commandtemplate;
}

// The magnification from base b to resolution d, as a magstep when it is
// one; sets jobmag and writes the "%m" text.
void magnification(int d, int b, char* text, size_t size) {
  int n = 0;
  bool found = d == b;
  if (!found && b > 0) {
    int step = d < b ? -1 : 1;
    // Walks half magsteps from b towards d and gives up once a size passes d. From 600 to 720 it
    // tries 657, then 720, and stops at n = 2; for 700 it stops at 720 with nothing found.
    for (n = step;; n += step) {
      int s = magstepsize(n, b);
      if (s == d) {
        found = true;
        break;
      }
      if (step < 0 ? (s < d || n < -40) : (s > d || n > 40)) break;
    }
  }
  if (found) {
    int an = n < 0 ? -n : n;
    // Two half steps make a factor of 1.2, and an odd one left over adds its square root: n = 2
    // gives 1.2, n = -2 gives 0.8333.
    double m = (an & 1) ? 1.095445115 : 1.0;
    for (int i = 0; i < an / 2; i++) m *= 1.2;
    if (n < 0) m = 1 / m;
    fonts.jobmag = m;
    std::snprintf(text, size, "%12.9f", m);
  } else {
    // Not a magstep, so the plain ratio is used: 700 over 600 gives 1.166667. A base of zero or
    // less gives 1 instead of dividing by it.
    fonts.jobmag = b > 0 ? static_cast<double>(d) / b : 1.0;
    std::snprintf(text, size, "%f", fonts.jobmag);
  }
}

}  // namespace

uint16_t magstepsize(int n, int base) {
  int an = n < 0 ? -n : n;
  float f = (an & 1) ? 1.0954452f : 1.0f;
  int k = an & ~1;
  // Takes eight half steps at a time (1.2^4 = 2.0736), then pairs. The order of these float
  // products affects the rounding, and magnification compares the result for equality.
  while (k > 8) {
    k -= 8;
    f *= 2.0736f;
  }
  while (k > 0) {
    k -= 2;
    f *= 1.2f;
  }
  float b = static_cast<float>(base);
  float v = n < 0 ? b / f + 0.5f : b * f + 0.5f;
  // Truncated to the 16-bit result; out-of-range values wrap like it.
  int64_t t = v >= 9.2e18f ? INT64_MAX : v <= -9.2e18f ? INT64_MIN : static_cast<int64_t>(v);
  return static_cast<uint16_t>(static_cast<uint64_t>(t));
}

void requestfont(const char* fontname, int resolution, int base) {
  char magtext[64];
  // Must run before writejob is called below, because it also sets the fonts.jobmag passed there.
  magnification(resolution, base, magtext, sizeof magtext);

  bounded cmd{fonts.fontcommand, maxfontcommand};
  cmd.add("");
  for (const char* t = commandtemplate(); *t; t++) {
    if (*t != '%') {
      cmd.add(*t);
      continue;
    }
    char c = *++t;
    // A lone % at the end of the template is dropped; stepping past it would run beyond the
    // terminator.
    if (!c) break;
    switch (c) {
      case 'n': case 'N': cmd.add(fontname); break;
      case 'd': case 'D': cmd.addint(resolution); break;
      case 'b': case 'B': cmd.addint(base); break;
      case 'm': case 'M': cmd.add(magtext); break;
      // An unknown code loses its % and keeps its letter, so %% yields a single %.
      default: cmd.add(c);
    }
  }
  if (paths.mfmode) {
    cmd.add(' ');
    cmd.add(paths.mfmode);
  }
  if (!drv.silent) std::fprintf(drv.err, "- %s\n", fonts.fontcommand);

  if (drv.nomakefonts) {
    // Opened at the first logged font and kept open; if opening fails, the next missing font tries
    // again.
    if (!fonts.missfontlog) {
      fonts.missfontlog = tracedopen("missfont.log", "a");
      if (fonts.missfontlog)
        std::fputs("Appending font creation commands to missfont.log\n", drv.err);
    }
    if (fonts.missfontlog) std::fprintf(fonts.missfontlog, "%s\n", fonts.fontcommand);
  } else if (drv.jobname) {
    writejob(fontname, fonts.jobmag);
  } else {
    nocommand(fonts.fontcommand);
  }
}

void writejob(const char* fontname, double magnification) {
  // The header is written only when the file is opened; later fonts just add their own line.
  if (!fonts.jobfile) {
    char pattern[maxjobpattern + 1];
    bounded out{pattern, maxjobpattern};
    out.add("");
    const char* mode = paths.mfmode ? paths.mfmode : "";
    const char* pk = paths.pkpath ? paths.pkpath : "";
    // Only the first element of the PK path shapes the output pattern: at 600 dpi, "%b/%f.%dpk"
    // becomes "600/@f.@Rrpk".
    const char* first = pathelementend(pk);
    for (const char* p = pk; p < first; p++) {
      if (out.len >= maxjobpattern) break;
      if (*p != '%') {
        out.add(*p);
        continue;
      }
      char c = p[1];
      // A % that ends the element stays literal, as the character after it belongs to no code.
      if (p + 1 >= first) {
        out.add('%');
        continue;
      }
      p++;
      switch (c) {
        case 'b': out.addint(drv.hres); break;
        case 'd': out.add("@Rr"); break;
        case 'f': out.add("@f"); break;
        case 'm': out.add(mode); break;
        case 'p': out.add("pk"); break;
        case '%': out.add('%'); break;
        default:
          out.add('%');
          out.add(c);
          std::fprintf(drv.err, "Unknown option %%%c in pk path\n", c);
      }
    }
    fonts.jobfile = tracedopen(drv.jobname, "w");
    if (!fonts.jobfile) return;
    // The brace opened here is closed by closejobfile, so the job is incomplete until that runs.
    std::fputs("input[dvidrv];\n{\ndriver=zarvo;\n", fonts.jobfile);
    if (drv.hres == drv.vres)
      std::fprintf(fonts.jobfile, "mode=%s[%d];\n", mode, drv.hres);
    else
      std::fprintf(fonts.jobfile, "mode=%s[%d %d];\n", mode, drv.hres, drv.vres);
    std::fprintf(fonts.jobfile, "output=pk[%s];\n", pattern);
  }
  std::fprintf(fonts.jobfile, "{font=%s; mag=%f;}\n", fontname, magnification);
}

bool closejobfile() {
  if (!fonts.jobfile) return false;
  std::fputs("}\n", fonts.jobfile);
  std::fclose(fonts.jobfile);
  // Cleared so that a second call returns false and does not close the file twice.
  fonts.jobfile = nullptr;
  return true;
}

void askmakefonts() {
  // The job file is completed before the question, so it is ready if the user chooses to exit.
  // Without one, nothing is asked.
  if (!closejobfile()) return;
  char answer[4] = {};
  if (consoleask("Exit to make missing fonts now (y/n)? ", answer, sizeof answer, drv.conout, drv.conin) &&
      (answer[0] == 'y' || answer[0] == 'Y'))
    endrun(8);
}
