// The document frame: paper choice, the structuring comments, the setup,
// page begin and end, and the trailer.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/arith.h"
#include "base/base.h"
#include "base/paths.h"
#include "output/output.h"
#include "output/page.h"
#include "platform/platform.h"

namespace {

// Scaled points, 65536 to a point and 72.27 points to an inch: 72.27 x 65536 / 4 rounds to
// 1184072, which is 18 PostScript points.
constexpr int32_t quarterinch = 1184072;
constexpr int32_t halfinch = 2368143;

// One zero side is enough to count as having no size. The catch-all entry sought in selectpaper
// must have both sides zero.
bool sizeiszero(const paperrec* p) { return p->width == 0 || p->height == 0; }

// Paper sizes come from configuration lines and options; their differences
// wrap in 32 bits instead of overflowing.
bool near(int32_t a, int32_t b) {
  return nearsize(wrapsub(a, b));
}

}  // namespace

// Folds only ASCII letters, so the result does not depend on the locale. Neither pointer may be
// null. A name that is a prefix of the other fails when its ending zero meets a letter.
bool namesequal(const char* a, const char* b) {
  for (;; a++, b++) {
    int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

bool nearsize(int32_t difference) {
  return difference >= -quarterinch && difference <= quarterinch;
}

int16_t sptobp(int32_t length) {
  int32_t l = wrapadd(length, 65780);
  int32_t q = l / 6578176, r = l % 6578176;
  return static_cast<int16_t>(100 * q + (100 * r) / 6578176);
}

void selectpaper() {
  // The choice is made once and kept for later output files. A second pass would add the crop mark
  // margin to the page size again.
  if (out.chosenpaper) return;
  // An upright EPSF takes the default paper whatever name or size was asked for, and returns
  // before crop marks are considered.
  if (drv.wantepsf && !drv.landscape) {
    out.chosenpaper = &out.defaultpaper;
    drv.paperwidth = out.defaultpaper.width;
    drv.paperheight = out.defaultpaper.height;
    return;
  }
  if (drv.cropmarks) {
    if (drv.paperwidth == 0 || drv.paperheight == 0) {
      message("warning: -k crop marks wanted, but no paper size specified; using default");
      if (drv.landscape) {
        drv.paperwidth = out.defaultpaper.height;
        drv.paperheight = out.defaultpaper.width;
      } else {
        drv.paperwidth = out.defaultpaper.width;
        drv.paperheight = out.defaultpaper.height;
      }
    }
    // Enlarged before the paper search, so the sizes below are compared with the page including
    // its margin: a page 612 points wide looks for paper 648 wide.
    drv.paperwidth = wrapadd(drv.paperwidth, halfinch);
    drv.paperheight = wrapadd(drv.paperheight, halfinch);
    queueheader("crop.pro");
  }
  paperrec* chosen = nullptr;
  if (drv.papername && *drv.papername) {
    // There is no early stop here, so the last entry of a given name wins. The searches by size
    // below stop at their first match.
    for (paperrec* p = out.paperlist; p; p = p->next)
      if (p->name && namesequal(p->name, drv.papername)) chosen = p;
    if (!chosen) message("no match for papersize");
  }
  // Without a match by name the size decides, in a fixed order: upright, turned, then an entry of
  // size 0 x 0. The first two set landscape themselves, overriding what was asked for.
  if (!chosen && drv.paperwidth > 0 && drv.paperheight > 0) {
    for (paperrec* p = out.paperlist; p && !chosen; p = p->next)
      if (near(p->width, drv.paperwidth) && near(p->height, drv.paperheight)) {
        chosen = p;
        drv.landscape = false;
      }
    // A page of 792 x 612 points finds paper of 612 x 792 here and is printed landscape.
    for (paperrec* p = out.paperlist; p && !chosen; p = p->next)
      if (near(p->height, drv.paperwidth) && near(p->width, drv.paperheight)) {
        chosen = p;
        drv.landscape = true;
      }
    // A 0 x 0 entry accepts any size and leaves landscape as it was. It gets its dimensions near
    // the end of this function.
    for (paperrec* p = out.paperlist; p && !chosen; p = p->next)
      if (p->width == 0 && p->height == 0) chosen = p;
    if (!chosen) {
      drv.landscape = drv.paperwidth > drv.paperheight;
      message("no match for special paper size found; using default");
    }
  }
  if (!chosen) {
    // The requested size is written into the paper record itself, so the list entry or default
    // changes for the rest of the run. Landscape swaps the sides because the page size is held as
    // viewed and the paper size as upright.
    chosen = out.paperlist ? out.paperlist : &out.defaultpaper;
    if (drv.paperwidth != 0 && drv.paperheight != 0) {
      if (drv.landscape) {
        chosen->width = drv.paperheight;
        chosen->height = drv.paperwidth;
      } else {
        chosen->width = drv.paperwidth;
        chosen->height = drv.paperheight;
      }
    }
  }
  out.chosenpaper = chosen;
  // No complete page size was given, so it comes from the paper, and there is nothing left to
  // compare.
  if (drv.paperwidth == 0 || drv.paperheight == 0) {
    if (sizeiszero(chosen)) {
      chosen->width = out.defaultpaper.width;
      chosen->height = out.defaultpaper.height;
    }
    if (drv.landscape) {
      drv.paperwidth = chosen->height;
      drv.paperheight = chosen->width;
    } else {
      drv.paperwidth = chosen->width;
      drv.paperheight = chosen->height;
    }
    return;
  }
  if (sizeiszero(chosen)) {
    chosen->width = drv.paperwidth;
    chosen->height = drv.paperheight;
  } else if (drv.papername) {
    // fits allows a quarter inch either way on both sides and decides whether to speak at all;
    // smaller only picks the wording. Paper 10 points short passes silently, and paper too short
    // one way but too long the other is reported as too small.
    bool fits, smaller;
    if (drv.landscape) {
      fits = near(drv.paperheight, chosen->width) && near(drv.paperwidth, chosen->height);
      smaller = chosen->width < drv.paperheight || chosen->height < drv.paperwidth;
    } else {
      fits = near(drv.paperwidth, chosen->width) && near(drv.paperheight, chosen->height);
      smaller = chosen->width < drv.paperwidth || chosen->height < drv.paperheight;
    }
    if (!fits)
      message(smaller ? "warning: -t selected paper may be too small"
                      : "note: -t selected paper may be too large");
  }
}

// The code holds two kinds of lines, and each call writes one kind. From "!%%X" and "letter" on
// separate lines, headerlines true writes "%%X" for the document comments, and false writes
// "letter" for the setup.
void writepapercode(const char* code, bool headerlines) {
  if (!code || !*code) return;
  const char* p = code;
  // A line end at the very start would otherwise come out as an empty line in the setup.
  if (*p == '\n') p++;
  for (;;) {
    const char* end = std::strchr(p, '\n');
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (*p == '!') {
      if (headerlines) {
        const char* q = p + 1;
        while (q < p + len && *q == ' ') q++;
        for (; q < p + len; q++) outchar(*q);
        outchar('\n');
      }
    } else if (!headerlines) {
      for (size_t i = 0; i < len; i++) outchar(p[i]);
      outchar('\n');
    }
    if (!end) break;
    p = end + 1;
  }
}

// Products wrap in 32 bits, as the counts themselves do.
int32_t filepagecount() {
  uint32_t copies = static_cast<uint32_t>(drv.secrepeat);
  // Only the section of the current file counts here, and the page repeat is multiplied in: 10
  // pages with a page repeat of 2 and a section repeat of 3 give 60.
  if (drv.separatefiles && out.filesection)
    return static_cast<int32_t>(static_cast<uint32_t>(out.filesection->pages) *
                                static_cast<uint32_t>(drv.pagerepeat) * copies);
  return static_cast<int32_t>(static_cast<uint32_t>(drv.pagestotal) * copies);
}

namespace {

void writedocumentfonts() {
  namenode* cursor = out.documentfonts.head;
  if (!cursor) return;
  // Less than any length, so the first name opens the comment line.
  int32_t room = -1;
  bool first = true;
  while (const char* name = nextname(&cursor)) {
    int32_t len = static_cast<int32_t>(std::strlen(name));
    // A name needs its length plus one blank. The limits of 62 and 75 keep both kinds of line
    // within 78 columns, prefix included; a longer name is never split and runs over.
    if (len >= room) {
      if (first) {
        outprintf("%%%%DocumentFonts:");
        room = 62;
        first = false;
      } else {
        outprintf("\n%%%%+");
        room = 75;
      }
    }
    outprintf(" %s", name);
    room -= len + 1;
  }
  outchar('\n');
}

// True for blanks, control characters and bytes outside ASCII. An empty argument gets no quotes.
bool needsquotes(const char* arg) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(arg); *p; p++)
    if (*p <= 32 || *p >= 128) return true;
  return false;
}

// Text from outside (the command line, the DVI file) inside a comment line:
// a line end in it would end the comment and make the rest PostScript, so
// it is written as a blank.
void commenttext(const char* s) {
  for (; *s; s++) outchar(*s == '\n' || *s == '\r' ? ' ' : *s);
}

void writecommandline() {
  outprintf("%%ZARVOCommandLine:");
  for (int i = 0; i < drv.argc && drv.argv; i++) {
    const char* a = drv.argv[i] ? drv.argv[i] : "";
    bool quoted = needsquotes(a);
    outstring(quoted ? " \"" : " ");
    commenttext(a);
    if (quoted) outchar('"');
  }
  outchar('\n');
}

}  // namespace

namespace {

// The output file: a device name (ending in ":", as "prn:") is written as it
// is; any other name through a temporary file renamed over it at the end.
FILE* openoutputfile(const char* name) {
  // The name must not be empty, or the index below falls before the string; startdocument sends an
  // empty name to standard output first.
  size_t n = std::strlen(name);
  if (name[n - 1] == ':') return tracedopen(name, "w");
  if (drv.debugmask & 64) std::fprintf(drv.err, "<%s(w)> ", name);
  FILE* f = hostcreate(name);
  // The trace output may change errno, which startdocument still needs for its message.
  int reason = errno;
  if (drv.debugmask & 64) std::fputs(f ? "succeeded\n" : "failed\n", drv.err);
  errno = reason;
  return f;
}

}  // namespace

void startdocument() {
  const char* name = drv.outputname ? drv.outputname : "";
  if (!*name || tostandardoutput(name)) {
    outopen(stdout);
  } else if (name[0] == '!' || name[0] == '|') {
    message("! can't open output pipe");
  } else {
    FILE* f = openoutputfile(name);
    if (!f) messagef("! couldn't open PostScript file (%s: %s)", name, std::strerror(errno));
    outopen(f);
  }
  if (drv.separatefiles)
    out.filesection = out.filesection && out.filesection->next ? out.filesection->next
                                                               : pg.sections;
  // Counted after filesection has moved on, since with separate files the count is that of the new
  // section.
  int32_t pages = filepagecount();
  out.epsfbox = nullptr;
  out.pendinglen = 0;
  // Must come before the headers are emitted, because crop marks queue one, and before the
  // bounding box, which uses the chosen paper.
  selectpaper();
  paperrec* paper = out.chosenpaper;
  if (drv.nocomments) {
    outprintf("%%!PS (but not EPSF; comments have been disabled)\n");
  } else {
    if (drv.multisection) {
      outprintf("%%!PS (but not EPSF because of memory limits)\n");
    } else {
      if (drv.wantepsf && pages == 1 && !drv.papername && drv.dviname && *drv.dviname &&
          !drv.filtermode)
        out.epsfbox = out.pagebox ? out.pagebox() : nullptr;
      // The first line claims EPSF only when a box was really obtained; a plain document also gets
      // the page count and order below.
      outprintf(out.epsfbox ? "%%!PS-Adobe-2.0 EPSF-2.0\n" : "%%!PS-Adobe-2.0\n");
    }
    if (drv.wantepsf && !out.epsfbox) message("We tried, but couldn't make it EPSF.");
    outprintf("%%%%Creator: %s", banner + 8);
    if (drv.dviname && *drv.dviname) {
      outprintf("%%%%Title: ");
      commenttext(drv.dviname);
      outchar('\n');
    }
    if (!out.epsfbox) {
      outprintf("%%%%Pages: %ld\n", static_cast<long>(pages));
      outprintf("%%%%PageOrder: %sscend\n", drv.reversepages ? "De" : "A");
    }
    int w = sptobp(paper->width), h = sptobp(paper->height);
    if (drv.landscape) {
      outprintf("%%%%Orientation: Landscape\n");
      outprintf("%%%%BoundingBox: 0 0 %d %d\n", w, h);
    } else if (out.epsfbox) {
      outprintf("%%%%BoundingBox: %s\n", out.epsfbox);
    } else {
      outprintf("%%%%BoundingBox: 0 0 %d %d\n", w, h);
    }
    writedocumentfonts();
    writepapercode(paper->code, true);
    outprintf("%%%%EndComments\n");
  }
  writecommandline();
  outprintf("%%ZARVOSource: ");
  commenttext(pg.dvicomment);
  outchar('\n');
  out.outcolumn = 0;
  out.afterdelim = true;
  // Reset for each output file, so that every one gets its own setup section.
  out.setupwritten = false;
  // Saved ahead of the headers, so the restore in finishdocument undoes their definitions too.
  if (drv.safetysave) outprintf("/SafetyEnclosure save def\n");
  if (!drv.skipheaders) emitheaders();
}

// Can run again for later sections; the structuring comments go out only the first time, guarded
// by setupwritten.
void writesetup() {
  endline();
  bool firstsetup = !out.setupwritten && !drv.nocomments;
  const char* code = out.chosenpaper ? out.chosenpaper->code : "";
  if (firstsetup) {
    outprintf("%%%%EndProlog\n");
    outprintf("%%%%BeginSetup\n");
    if (drv.vres == drv.hres)
      outprintf("%%%%Feature: *Resolution %ddpi\n", drv.hres);
    else
      outprintf("%%%%Feature: *Resolution %dx%ddpi\n", drv.hres, drv.vres);
    // With several sections the setup section closes before the first section begins, so the paper
    // code needs its own TeXDict begin and end here.
    if (drv.multisection && code && *code) {
      outprintf("TeXDict begin\n");
      writepapercode(code, false);
      outprintf("end\n");
    }
    if (drv.handfeed) outprintf("%%%%Feature: *ManualFeed True\n");
    if (drv.multisection) outprintf("%%%%EndSetup\n");
  }
  if (drv.multisection && !drv.nocomments) outprintf("%%ZARVOBeginSection\n");
  emittoken("TeXDict");
  emittoken("begin");
  // False only for the first section of a multi-section document with comments, whose paper code
  // was just written above.
  if (out.setupwritten || drv.nocomments || !drv.multisection) {
    outchar('\n');
    writepapercode(code, false);
    // The paper code ends on a line of its own.
    out.outcolumn = 0;
    out.afterdelim = true;
  }
  if (drv.handfeed) emittoken("@manualfeed");
  if (drv.landscape) emittoken("@landscape");
  if (drv.copies != 1) {
    emitinteger(drv.copies);
    emittoken("@copies");
  }
  if (firstsetup) {
    endline();
    out.setupwritten = true;
    // With a single section the setup ends only here, so the paper code and the tokens above fall
    // inside it.
    if (!drv.multisection) outprintf("%%%%EndSetup\n");
  }
}

void openpage() {
  forgetstate();
  endline();
  // Unsigned arithmetic makes the sequence number wrap instead of overflowing.
  out.pageseq = static_cast<int32_t>(static_cast<uint32_t>(out.pageseq) + 1);
  if (!drv.nocomments) {
    if (drv.multisection)
      outprintf("%%ZARVOSectionPage: %ld\n", static_cast<long>(pg.count0));
    else if (!out.epsfbox)
      outprintf("%%%%Page: %ld %ld\n", static_cast<long>(pg.count0), static_cast<long>(out.pageseq));
  }
  out.outcolumn = 0;
  emitinteger(pg.count0);
  // bop receives the sequence number counted from zero, one less than the page comment shows.
  emitinteger(static_cast<int32_t>(static_cast<uint32_t>(out.pageseq) - 1));
  emittoken("bop");
  out.lastmove = 0;
}

void closepage() {
  // Characters still pending belong to this page and must be written before eop ends it.
  if (out.pendinglen > 0) {
    flushstring();
    emitcommand('p');
  }
  emittoken("eop");
}

void finishdocument() {
  // Kept in a local because the file is still identified by this pointer after outclose.
  FILE* f = drv.outfile;
  if (!f) return;
  outprintf("\n");
  outprintf("userdict /end-hook known{end-hook}if\n");
  if (drv.safetysave) outprintf("SafetyEnclosure restore\n");
  if (!drv.nocomments) outprintf("%%%%EOF\n");
  if (drv.sendctrld) outchar(4);
  bool failed = !outclose();
  int reason = out.writeerrno;
  // A named file replaces its target only when it is complete.
  if (f != stdout && !hostfinish(f, !failed)) {
    failed = true;
    // The first failure is the one reported; errno from finishing the file serves only when
    // writing recorded no reason.
    if (!reason) reason = errno;
  }
  out.outcolumn = 0;
  out.afterdelim = true;
  if (failed) {
    // A truncated document must not pass for a good one.
    out.writeerror = true;
    drv.exitstatus = 1;
    const char* name = f == stdout ? "standard output" : drv.outputname;
    messagef("Problems with file writing; probably disk full (%s: %s).", name,
             reason ? std::strerror(reason) : "write error");
  }
}
