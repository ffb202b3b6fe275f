// The main sequence: the steps of a whole run in their fixed order, and the
// reset of every subsystem, which only the main sequence knows all of.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/arith.h"
#include "base/paths.h"
#include "driver/config.h"
#include "driver/driver.h"
#include "dvi/dvi.h"
#include "fonts/fontmap.h"
#include "fonts/fonts.h"
#include "fonts/type1.h"
#include "output/output.h"
#include "platform/platform.h"
#include "specials/color.h"
#include "specials/specials.h"

void resetall() {
  resetdriver();
  resetpaths();
  resetconfig();
  resetresident();
  resetdvi();
  resetpage();
  resetfonts();
  resetoutput();
  resetspecials();
}

void closedocument() { finishdocument(); }

namespace {

// Step 4: the settings' defaults are those of driverstate; what is left is
// the hexadecimal digit table and the string pool.
void startupstate() {
  for (int c = 0; c < 256; ++c) drv.hexvalue[c] = 0;
  for (int c = 0; c < 10; ++c) drv.hexvalue['0' + c] = static_cast<uint8_t>(c);
  for (int c = 0; c < 6; ++c) {
    drv.hexvalue['A' + c] = static_cast<uint8_t>(10 + c);
    drv.hexvalue['a' + c] = static_cast<uint8_t>(10 + c);
  }
  makepool();
}

// Steps 5 to 9: configuration files, options, the printer's configuration,
// search paths and the resident-font table.
void configure(int argc, char** argv) {
  readenvpaths(0);
  readconfig("config.ps");
  readconfig(nullptr);
  parseoptions(argc, argv);
  // A printer chosen with -P rules PRINTER out even when that printer's own
  // file cleared the "I" setting again.
  if (!drv.noprinterenv && !drv.printername) {
    if (const char* printer = std::getenv("PRINTER")) {
      std::string file = std::string("config.") + printer;
      readconfig(file.c_str());
    }
  }
  readenvpaths(1);
  reversebuckets();
  readfontmap(nullptr);
  reversebuckets();
}

// Steps 10 to 13: the banner, the output name, the settings dump and a
// message a configuration file left pending.
void announce() {
  if (!drv.silent) printbanner();
  if (!*drv.outputname && !drv.filtermode && drv.dvidot) {
    int32_t n = static_cast<int32_t>(drv.dvidot - drv.dviname) + 1;
    poolcheck(n + 3);
    char* s = drv.poolnext;
    std::memcpy(s, drv.dviname, n);
    std::memcpy(s + n, "ps", 3);
    drv.poolnext += n + 3;
    drv.outputname = s;
  }
  if (drv.debugmask & 2) {
    std::fprintf(drv.err, "input file %s output file %s swmem %ld\n", drv.dviname,
                 drv.outputname, static_cast<long>(drv.swmem));
    std::fprintf(drv.err, "tfm path %s\npk path %s\n", paths.tfmpath, paths.pkpath);
    std::fprintf(drv.err, "fig path %s\nvf path %s\n", paths.figpath, paths.vfpath);
    std::fprintf(drv.err, "config path %s\nheader path %s\n", paths.configpath, paths.headerpath);
    std::fprintf(drv.err, "fli path %s\nfli names %s\n", paths.flipath, paths.flinames);
  }
  if (cfg.configmessage) message(cfg.configmessage);
}

// Step 14: the -h files, then the main prologue.
void queuemainheaders() {
  for (const char* h : drv.headerargs) chargeheader(h);
  drv.maindefaultheader = drv.compressfonts ? "texc.pro" : "tex.pro";
  queueheader(drv.maindefaultheader);
}

// Steps 15 to 17: the DVI file (or standard input in filter mode) and the
// colour state.
void opendvifile() {
  FILE* stream = nullptr;
  int reason = 0;
  if (*drv.dviname) {
    stream = tracedopen(drv.dviname, "rb");
    reason = errno;
    if (drv.dviname[0] == '/') {
      drv.dvipath = drv.dviname;
    } else {
      std::string full = workingdirectory() + "/" + drv.dviname;
      drv.dvipath = poolstring(full.c_str());
    }
  } else if (drv.filtermode) {
    stream = stdin;
  } else {
    printusage();
    endrun(0);
  }
  resetcolors();
  if (!stream) messagef("! DVI file can't be opened (%s: %s).", drv.dviname, std::strerror(reason));
  if (std::fseek(stream, 0, SEEK_SET) != 0) message("! DVI file must not be a pipe.");
  opendvi(stream);
}

// Steps 18 to 20: font libraries, the memory headers took, maxdrift.
void preparefonts() {
  readlibraries();
  drv.swmem += drv.fontmem;
  auto drift = [](int16_t res) -> int16_t {
    if (res < 600) return static_cast<int16_t>(res / 100);
    if (res < 1199) return static_cast<int16_t>(res / 200 + 3);
    return static_cast<int16_t>(res / 400 + 6);
  };
  if (drv.maxdrifth < 0) drv.maxdrifth = drift(drv.hres);
  if (drv.maxdriftv < 0) drv.maxdriftv = drift(drv.vres);
}

// Steps 21 to 23: the prescan, planning, and the fonts to be made.
void plan() {
  if (drv.conservemem) markpass();
  plansections();
  askmakefonts();
}

// Step 24: the prologues that features met in the planning need, in this
// order: the specials' first ones (fonts of figures), the resident fonts',
// the specials' others.
void queuefeatureheaders() {
  const char* names[maxspecialheaders];
  for (int i = 0, n = specialheaders(true, names); i < n; ++i) queueheader(names[i]);
  if (res.needtexps) queueheader("texps.pro");
  for (int i = 0, n = specialheaders(false, names); i < n; ++i) queueheader(names[i]);
}

// Steps 25 to 27: the paper list in file order, copies, the EPSF test.
void arrangecopies() {
  out.paperlist = static_cast<paperrec*>(reverselist(out.paperlist));
  int nsections = 0;
  for (sectionrec* s = pg.sections; s; s = s->next) ++nsections;
  if (nsections > 1) {
    drv.pagestotal = wrapmul(drv.pagestotal, drv.docrepeat);
    if (!drv.separatefiles) drv.multisection = true;
  } else {
    drv.secrepeat = drv.docrepeat;
    drv.docrepeat = 1;
  }
  drv.pagestotal = wrapmul(drv.pagestotal, drv.pagerepeat);
  // An encapsulated file holds its page once: collated copies, which the
  // one section now makes itself (secrepeat), rule it out as well.
  if (drv.wantepsf && (drv.pagestotal != 1 || drv.papername || drv.landscape || drv.handfeed ||
                       drv.cropmarks || drv.docrepeat > 1 || drv.copies > 1 || !*drv.dviname ||
                       drv.secrepeat > 1)) {
    message("Can't make it EPSF, sorry");
    drv.wantepsf = false;
  }
}

// Steps 28 to 30: the document (or one per section with -i) and its sections.
void writedocument() {
  out.pagebox = computeepsfbox;
  if (!drv.separatefiles) {
    startdocument();
    emitliteralheaders();
  }
  for (int copy = 0; copy < drv.docrepeat; ++copy) {
    for (sectionrec* s = pg.sections; s; s = s->next) {
      if (drv.separatefiles) {
        drv.outputname = nextsectionfile();
        int32_t width = static_cast<int32_t>(std::strlen(drv.outputname)) + 6;
        progressroom(width);
        progress(width, "(-> %s) ", drv.outputname);
        t1sectionsubsets(s->fonts, s->nfonts);
        startdocument();
        emitliteralheaders();
      } else {
        progressroom(0);
        progress(2, ". ");
      }
      std::fflush(drv.err);
      emitsection(s, drv.secrepeat);
      if (drv.separatefiles) finishdocument();
    }
  }
  if (!drv.separatefiles) finishdocument();
}

// Where the list of the fonts that were not found is.
std::string missinglist() {
  if (drv.nomakefonts && fonts.missfontlog) return "their commands are in missfont.log";
  if (!drv.nomakefonts && drv.jobname) return std::string("they are in the job file ") + drv.jobname;
  return "the messages above name them";
}

// Steps 31 and 32, and a last line for fonts whose characters were left
// blank, so that the run's end says so.
void endprogress() {
  if (!drv.silent) std::fputc('\n', drv.err);
  if (fonts.blankfonts > 0)
    messagef("%ld font%s not found, characters left blank: %s", static_cast<long>(fonts.blankfonts),
             fonts.blankfonts == 1 ? "" : "s", missinglist().c_str());
  if (drv.debugmask & 128)
    std::fprintf(drv.err, "Total memory allocated:  %ld\n", static_cast<long>(drv.allocated));
  std::fflush(drv.err);
}

}  // namespace

int zarvomain(int argc, char** argv) {
  takecommandline(argc, argv);
  startupstate();
  configure(argc, argv);
  announce();
  queuemainheaders();
  opendvifile();
  preparefonts();
  plan();
  queuefeatureheaders();
  arrangecopies();
  if (drv.planhook) drv.planhook();
  writedocument();
  endprogress();
  return drv.exitstatus;
}
