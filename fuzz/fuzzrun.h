// In-process runs of the program for fuzz targets: the input goes to a
// temporary file, the program converts it, and a fatal message ends the run
// through the exit hook instead of ending the process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

// Converts the bytes as a file with the given suffix; options come before
// the file name.  Returns the exit status of the run.
int fuzzconvert(const uint8_t* data, size_t size, const char* suffix,
                std::initializer_list<const char*> options);

// Loads the bytes as the font "fz" of a one-page document that sets each of
// its 256 codes, and converts it: as its PK file at 300 dpi
// (fonts/300dpi/fz.pk) when pk is set, else as its TFM file (fonts/fz.tfm,
// with no PK file).
int fuzzfont(const uint8_t* data, size_t size, bool pk);

// Loads the bytes as the virtual font "fz" (vf/fz.vf) and converts two
// one-page documents: one setting its codes 0..127 and putting a few, one
// setting 128..255 (a missing character ends a run before its page is
// printed, and most virtual fonts have only the lower half).  Its local
// fonts are looked for among the TFM and PK files (the sample's, or the
// shared corpus's with FUZZ_CORPUS), so that the corpus's virtual fonts and
// mutations of them get through their packets.  Returns the status of the
// second run.
int fuzzvirtual(const uint8_t* data, size_t size);

// Splits the bytes at every zero byte into special texts and sets them, with
// characters between them, on each of three pages of a document that also
// has the bytes as its figure file "fz.eps" (so that "psfile=fz.eps" has
// its comments read); converts it twice, the second time in reverse order
// with a section per page and in secure mode (-R).  Returns the status of the second run.
int fuzzspecials(const uint8_t* data, size_t size);

// Writes the bytes as the picture files fz.pcx, fz.msp and fz.bmp and
// converts a one-page document that includes each with em:graph (at one dot
// per pixel, at a size in inches, at a size in other units).
int fuzzpicture(const uint8_t* data, size_t size);

// Writes the bytes as the font map psfonts.map (the only file on the
// configuration path) and converts a one-page document that sets
// characters of the sample's three fonts and of "fz"; the map decides
// which of them are resident, with which setup code and download files
// (looked for among our prologues and the run's folder, which holds an
// empty fz.pfb, fz.pfa and fz.enc).
int fuzzfontmap(const uint8_t* data, size_t size);

// Reads the bytes as the file-name database (ls-R) of a folder, in memory,
// and looks up in it the names it lists (with and without their folders,
// in other letter case) and a few others, in the whole tree and below a
// folder it lists; then writes them as the ls-R of a folder and opens
// names through tree elements of the folder and of a folder below it.
int fuzzdatabase(const uint8_t* data, size_t size);

// Writes the bytes as the figure fz.eps, as the compressed file fz.gz, and
// compressed with gzip as fzc.gz, and converts a two-page document that
// includes each on both pages: fz.eps as a file (a DOS EPS file when the
// bytes begin with its header), the other two through the backquoted
// decompressing commands (fz.gz also as a bzip2 file).
int fuzzfigure(const uint8_t* data, size_t size);

// Writes the bytes as the configuration file config.ps (the only file on
// the configuration path) and converts a one-page document in the sample's
// fonts.  The command line turns off what a configuration could make write
// elsewhere (separate files, filter mode; the output goes to /dev/null).
int fuzzconfiguration(const uint8_t* data, size_t size);

// Writes the bytes as the font library fz.fli (named by a configuration
// "L" line) and converts a document in the sample's three fonts, which have
// no PK files: they are looked for in the library at every size tried.
int fuzzlibrary(const uint8_t* data, size_t size);

// Writes the bytes as the header file fz.pro and converts a one-page
// document that names it with -h and as the file a resident font sends
// (so that a segmented Type 1 file takes the binary copy); a second run
// pulls comments (-K).  Returns the status of the second run.
int fuzzheader(const uint8_t* data, size_t size);

// Writes the bytes as the figure fz.eps and converts a document that
// includes it with psfile= (its leading comments read in the first pass)
// and with "ps: plotfile"; a second run pulls comments (-K).  Returns the
// status of the second run.
int fuzzfigurecomments(const uint8_t* data, size_t size);

// The bytes are what the console supplies: the first line is the answer to
// the "Options: " prompt, split and parsed as the command line is (the
// conversion itself is not run: the line may name any file to write); the
// rest answers "Exit to make missing fonts now (y/n)? " in a conversion
// that asks it.  Returns the status of that conversion.
int fuzzprompts(const uint8_t* data, size_t size);
