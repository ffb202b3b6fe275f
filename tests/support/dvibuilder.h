// Writes DVI files for tests: each call appends one command, choosing the
// shortest opcode form for its operand as TeX does.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct dvibuilder {
  std::vector<uint8_t> bytes;

  void pre(int32_t num = 25400000, int32_t den = 473628672, int32_t mag = 1000,
           const std::string& comment = " test");
  void bop(int32_t c0 = 0, int32_t c1 = 0);   // counts 2..9 zero; back pointer kept
  void eop();
  void setchar(int c);                         // set_char_0..127 or set1..set4
  void putchar(int c);                         // put1..put4
  void setrule(int32_t a, int32_t b);
  void putrule(int32_t a, int32_t b);
  void right(int32_t b);
  void w(int32_t b);
  void w0();
  void x(int32_t b);
  void x0();
  void down(int32_t a);
  void y(int32_t a);
  void y0();
  void z(int32_t a);
  void z0();
  void push();
  void pop();
  void nop();
  void fnt(int32_t k);                         // fnt_num_k or fnt1..fnt4
  void fntdef(int32_t k, uint32_t checksum, int32_t s, int32_t d, const std::string& name,
              const std::string& area = "");
  void special(const std::string& text);       // xxx1 or xxx4
  void raw(std::initializer_list<uint8_t> b);  // arbitrary bytes
  // Postamble with every font defined so far repeated, post_post, 4-7 bytes of 223.
  void post(int32_t maxv = 0, int32_t maxh = 0, uint16_t maxstack = 10);
  std::vector<uint8_t> finish();               // the bytes (calls post() if not yet done)
  bool save(const std::string& path);
  std::string str();                           // finish() as a string of bytes

  // Appends an n-byte big-endian value.
  void be(uint32_t v, int n);
  // Current length, the file position of the next command.
  int32_t pos() const { return static_cast<int32_t>(bytes.size()); }

  int32_t lastbop = -1;
  int32_t pages = 0;
  int32_t postpos = -1;
  int32_t maxdepth = 0;
  int32_t depth = 0;
  bool posted = false;
  std::vector<std::vector<uint8_t>> fontdefs;  // each definition's bytes, for the postamble

 private:
  // Opcode base+0..3 for a signed operand of 1..4 bytes.
  void signedop(uint8_t base, int32_t v);
  void unsignedop(uint8_t base, uint32_t v);
};
