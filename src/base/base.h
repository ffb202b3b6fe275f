// The ground floor: capacity limits, the driver-wide settings and run
// state, and the services every subsystem uses (messages and the fatal
// exit, memory, the string pool, the progress column).  Nothing here
// includes a subsystem above it.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <vector>

// Capacity limits.
constexpr int32_t maxblock = 65500;        // largest getmem block
constexpr int32_t maxlongblock = 65535;    // largest getlongmem block: a 64 KiB segment's worth
constexpr int32_t strpoolsize = 25000;     // a block of the string pool (the first and the least)
constexpr int32_t strpoolreserve = 200;    // a string may not reach a block's size - this
constexpr int32_t maxpoolstring = 64 << 20;  // the longest string the pool takes: 64 MiB
constexpr int maxoptionline = 256;         // "Options: " answer
constexpr int maxoptionargs = 30;
constexpr int progresswrap = 75;           // progress output stays within this column
constexpr int maxsectiondigits = 11;       // number of a -i section file: a 32-bit count
constexpr int lastresortsize = 40;         // last-resort bitmap sizes, the end mark among them
constexpr int16_t lastresortend = 32000;

struct driverstate {
  // Services
  const char* progname = "zarvo";
  uint32_t debugmask = 0;
  int32_t allocated = 0;
  char* strpool = nullptr;      // the first block, which starts with the empty DVI name
  char* poolblock = nullptr;    // the block strings go into now
  char* poolnext = nullptr;     // its free part, up to poollimit
  char* poollimit = nullptr;
  int32_t poolblocks = 0;       // blocks chained so far
  uint8_t hexvalue[256] = {};
  int16_t errcolumn = 0;

  // Settings (options and configuration)
  bool conservemem = false;
  int32_t pagerepeat = 1;
  int16_t copies = 1;
  // Collated copies in 32 bits, like the page counts they multiply: a
  // 16-bit count would wrap past 32767 copies into none at all.
  int32_t docrepeat = 1;
  int32_t secrepeat = 1;
  int16_t maxdrifth = -1, maxdriftv = -1;
  bool filtermode = false;
  bool skipheaders = false;
  bool separatefiles = false;
  bool cropmarks = false;
  int32_t startpage = 0, startocc = 0;
  bool startgiven = false;
  int32_t endpage = 0, endocc = 0;
  bool endgiven = false;
  bool seqnumbers = false;
  bool handfeed = false;
  int32_t pagelimit = 100000;
  const char* outputname = "";
  int32_t offsetx = 0, offsety = 0;
  const char* printername = nullptr;
  bool silent = false;
  bool reversepages = false;
  bool safemode = false;
  bool safetysave = false;
  int32_t sectionlimit = 0;
  const char* papername = nullptr;
  bool landscape = false;
  int32_t paperwidth = 0, paperheight = 0;
  bool longform = false;
  int32_t mag = 0;
  int16_t magmode = 0;
  int16_t hres = 300, vres = 300;
  bool wantepsf = false;
  bool sendctrld = false;
  bool pullcomments = false;
  bool nomakefonts = false;
  bool nocomments = false;
  bool compressfonts = false;
  bool subsetfonts = true;      // Type 1 font programs sent as subsets (-j)
  const char* jobname = nullptr;
  bool noprinterenv = false;    // PRINTER is not consulted (-P, -o, -f, "I")
  // Sizes to try when a bitmap font is not found at its own ("R"):
  // ascending, then lastresortend; empty, the first entry is 0.
  int16_t lastresort[lastresortsize] = {};
  const char* fontmapname = "psfonts.map";   // the font map ("p")

  // Run state
  int argc = 0;                 // the command line, for the output's comment
  char** argv = nullptr;
  const char* dviname = "";
  char* dvidot = nullptr;       // the last "." of dviname's last component
  const char* dvipath = "";
  FILE* dvistream = nullptr;
  FILE* outfile = nullptr;
  int32_t swmem = 180000;
  int32_t fontmem = 0;
  int32_t pagestotal = 0;
  bool multisection = false;
  const char* maindefaultheader = nullptr;
  int exitstatus = 0;           // status the run ends with when it returns normally
  char* sectionname = nullptr;  // the -i output name in the pool, numbered in place
  char* sectionnumber = nullptr;
  int32_t sectioncount = 0;
  // -h files: in the header list from their option on, looked up and charged
  // once the header path is complete (before the main prologue).
  std::vector<const char*> headerargs;

  // Streams: the diagnostics stream (standard error) and the console.
  FILE* err = stderr;
  FILE* conout = stdout;
  FILE* conin = stdin;

  // When set, the process end is handed here instead of exit(); tests use it
  // to turn a fatal message into an exception.
  void (*exithook)(int status) = nullptr;
  // When set, called between the planning and the output; tests use it to
  // change files the output pass opens again.
  void (*planhook)() = nullptr;
};
extern driverstate drv;

// Clears all driver state and releases every block getmem handed out.
void resetdriver();

// Messages: "%s: %s\n" with the program name.  A text starting with "!" is
// fatal: an open document is finished, then the process exits with status 1.
void message(const char* text);
void messagef(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The fatal path: the text (which starts with "!") as message gives it,
// and the run ends.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void endrun(int status);
// Finishes the open output document; the main sequence provides it, so that
// a fatal message still leaves a complete document.  This is the one call
// that runs from the ground floor back up (to the output's document frame),
// and it does on purpose: a fatal message must not leave half a document.
void closedocument();

// The progress column on standard error, shared by every writer of progress
// (section marks, page numbers, file names).  Nothing is written when silent.
// progressroom starts a new line when `width` more characters would pass
// column 75; progress writes the text and counts `columns` for it.
void progressroom(int32_t width);
void progress(int32_t columns, const char* format, ...) __attribute__((format(printf, 2, 3)));

void* getmem(int32_t size);
// getmem for a record whose size in this program differs from the size the
// memory accounting (and its -d 128 trace) counts: charges `charged` bytes,
// allocates at least `real`.
void* getmemas(int32_t charged, size_t real);
// A block above getmem's limit, for the one record whose file format lets
// it grow past it: a virtual character's packet, whose 2-byte length and up
// to 65533 command bytes make 65535.  Counted in the memory total and the
// -d 128 trace like any block.
void* getlongmem(int32_t size);
// Gives back a block from getmem, for the few places that replace a work
// buffer by a larger one; a null block is ignored.
void releasemem(void* block);
// How many blocks are held now (handed out and not given back).
size_t heldblocks();
// The string pool grows: when a string does not fit into the free part of
// the current block, a new block large enough for it (and at least
// strpoolsize) becomes the current one.  Strings handed out never move.
// "! out of string space" only for a string of more than maxpoolstring
// bytes, or when memory runs out.
char* poolstring(const char* text);
// Makes room for n more bytes (terminators included) below poollimit,
// chaining a new block when the current one has not got them; the free
// part then starts at poolnext.  Whatever was being built at poolnext in
// the old block stays behind there: poolextend carries a string along.
void poolcheck(int32_t n);
// poolcheck with the caller's message for a string that is too long.
void poolroom(int64_t n, const char* toolong);
// Extends the string s, which ends the pool (its terminator is the last
// byte before poolnext), by n bytes: returns s, or its copy in a new block.
char* poolextend(char* s, int32_t n);
// Gives back the pool from mark on, when mark is still in the current
// block (a string built and not needed after all); otherwise nothing.
void poolgiveback(char* mark);
void* reverselist(void* head);
int nocommand(const char* command);
// The string pool with an empty string at its start as the DVI file name.
void makepool();
extern const char* const banner;   // "This is zarvo 5.495\n"
extern const char* const version;  // "5.495"
// The output name that stands for standard output: "-" (-o -).
inline bool tostandardoutput(const char* name) { return name[0] == '-' && name[1] == 0; }
