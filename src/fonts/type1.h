// Type 1 font programs (.pfb and .pfa) sent as subsets: the private part
// decrypted, the characters a document uses (and what they are built on)
// kept, the other CharStrings dropped, unused Subrs made empty, the private
// part encrypted again.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/bytesource.h"

struct psfontrec;
struct sectionfont;
struct t1encoding;

constexpr int32_t maxfontprogram = 16 << 20;   // larger programs are sent whole
constexpr int charstringdepth = 10;            // subroutine nesting a charstring may use
constexpr int charstringstack = 48;            // operands a charstring may push (24 allowed)
constexpr int32_t charstringbudget = 1 << 20;  // bytes followed for one character
constexpr uint16_t eexeckey = 55665;
constexpr uint16_t charstringkey = 4330;

// One entry of Subrs or CharStrings in the decrypted private part.
struct t1entry {
  int32_t start, end;      // its bytes, the white space after it included
  int32_t data, len;       // the encrypted charstring
  int32_t rd, rdlen;       // the token before the data ("RD", "-|")
  int32_t np, nplen;       // the token after it ("NP", "|", "noaccess put")
  int32_t name, namelen;   // CharStrings: the glyph name, without its slash
  int32_t index;           // Subrs: the subroutine number
  int32_t emptylen;        // Subrs: its length as a bare return
  bool keep;
};

struct t1program {
  t1program* next;
  const char* name;          // the header file
  bool ispfa;
  bool isprogram;            // the file starts like a font program
  bool hasprivate;           // it has an encrypted part (eexec, a binary segment)
  bool whole;                // sent as it is (not parsed, or asked for whole)
  bool warned;               // its one warning has been given
  int32_t filelength;
  int32_t wholeneed;         // what the whole file is charged (its memory need)
  int32_t charged;           // what the subset has been charged so far
  std::vector<uint8_t> clear;     // the text before the private part
  std::vector<uint8_t> trailer;   // the text after it (zeros, cleartomark)
  std::vector<uint8_t> plain;     // the private part, decrypted, up to closefile
  int32_t lenIV;
  int32_t subrcount;              // the size of the Subrs array
  std::vector<t1entry> subrs;     // in file order
  std::vector<int32_t> subrat;    // subroutine number -> entry, or -1
  int32_t subrsfirst, subrslast;  // the span of the Subrs entries
  std::vector<t1entry> glyphs;    // in file order
  std::unordered_map<std::string, int32_t> glyphbyname;
  int32_t countat, countlen;      // the CharStrings count
  int32_t glyphsfirst, glyphslast;
  int32_t keptglyphs;
  int64_t dropped;                // bytes of the private part the subset leaves out
  bool allsubrs;                  // a subroutine number could not be followed
  std::vector<std::string> encoding;   // the built-in encoding (256 names), or empty
  std::vector<uint8_t> work;      // charstrings decrypted while they are followed
};

// An encoding vector of an .enc file: its name and 256 glyph names.
struct t1encoding {
  t1encoding* next;
  const char* file;
  std::string name;
  std::vector<std::string> names;
};

// A font program of a map entry, with the glyph of each of its 256 codes;
// one without a program marks an entry bound that has none to subset.
struct t1binding {
  t1binding* next;
  const psfontrec* entry;
  t1program* program;
  int32_t glyph[256];
};

struct type1state {
  t1program* programs = nullptr;
  t1encoding* encodings = nullptr;
  t1binding* bindings = nullptr;   // of every map entry bound
  bytesource file;           // a font program or encoding file being read
};
extern type1state t1;
void resettype1();

// Parsing and subsetting, on bytes in memory.  t1parse fills p from a
// .pfb or .pfa file and keeps .notdef and Subrs 0 to 3; false with the
// reason in why when the program cannot be subset.
bool t1parse(t1program* p, const uint8_t* bytes, int32_t n, const char** why);
// Keeps a glyph, the glyphs its seac builds on and the subroutines it
// reaches; false when its charstrings cannot be followed.
bool t1keepglyph(t1program* p, int32_t glyph, const char** why);
// The private part of the subset, decrypted.
void t1subsetplain(const t1program* p, std::vector<uint8_t>& plain);
// The length of the subset as a file of the program's own kind.
int64_t t1subsetlength(const t1program* p);
// An encoding file ("/name [ 256 glyph names ] def"); false when it holds
// no such vector.
bool t1parseencoding(const uint8_t* bytes, int32_t n, t1encoding* e);
void t1encrypt(std::vector<uint8_t>& bytes, uint16_t key);
void t1decrypt(std::vector<uint8_t>& bytes, uint16_t key);
extern const char* const standardencoding[256];

// The run's side.  t1bindfont registers the font programs of a map entry
// when a font bound to it is first used; t1headermemory gives the memory a
// queued header is charged (need unchanged for a file that is not a
// subset program); t1usechar keeps the glyph of a code and returns the
// memory it adds; t1sendwhole marks a program a header special asks for;
// t1sendsubset writes the subset in place of the file (false: the file is
// to be copied as it is).
void t1bindfont(const psfontrec* entry);
int32_t t1headermemory(const char* name, int32_t need);
int32_t t1usechar(const psfontrec* entry, int code);
void t1sendwhole(const char* name);
// With a file per section: the subsets become what the section's pages
// need (the memory charged stays the document's): the nfonts fonts of the
// section and their characters.
void t1sectionsubsets(const sectionfont* list, int nfonts);
bool t1sendsubset(const char* name);
