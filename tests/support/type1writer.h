// Writes small Type 1 font programs for tests: charstrings assembled from
// numbers and operators, the private part with its Subrs and CharStrings,
// encrypted and framed as a .pfb (segments) or a .pfa (hexadecimal) file.
// Every piece is also on its own, so that a test can damage one of them.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Charstring operators (escaped ones as 12 x: 1200 + x).
enum csop : int32_t {
  cshstem = 1, csvstem = 3, csrlineto = 5, csclosepath = 9, cscallsubr = 10, csreturn = 11,
  cshsbw = 13, csendchar = 14, csrmoveto = 21, csseac = 1206, cscallothersubr = 1216,
  cspop = 1217,
};
// A charstring in plain form: each item a number, or an operator given as
// op(code).
struct csitem {
  int32_t value;
  bool isop;
};
inline csitem op(int32_t code) { return {code, true}; }
std::vector<uint8_t> charstring(const std::vector<csitem>& items);

struct type1desc {
  std::string fontname = "ZarvoTest";
  // The clear text's encoding: "StandardEncoding", or "code name" pairs
  // written as an array.
  std::vector<std::pair<int, std::string>> encoding;
  int lenIV = 4;
  std::vector<std::vector<uint8_t>> subrs;                               // plain charstrings
  std::vector<std::pair<std::string, std::vector<uint8_t>>> glyphs;    // name, plain charstring
  int charstringscount = -1;   // written count; -1: the number of glyphs
};

std::string type1clear(const type1desc& d);
// The private part as the printer decrypts it (four zero bytes first).
std::vector<uint8_t> type1private(const type1desc& d);
std::string type1trailer();
// eexec or charstring encryption.
std::vector<uint8_t> type1encrypt(std::vector<uint8_t> bytes, uint16_t key);
// A .pfb segment (128, type, little-endian length, data); type 3 has no
// length.
std::string pfbsegment(int type, const std::string& data);
std::string makepfb(const type1desc& d);
std::string makepfa(const type1desc& d);
// A font of a few glyphs that Ghostscript draws: .notdef, A (a box drawn by
// subroutine 5), acute (a small box, with hint replacement through
// subroutine 6), Aacute (seac of A and acute), B (subroutine 7, which calls
// 8), C (subroutine 9); subroutine 4 is never called.  Its encoding puts A,
// B, C, acute and Aacute at 65, 66, 67, 194 and 193.
type1desc testfont();
