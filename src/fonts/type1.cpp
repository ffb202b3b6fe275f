// Type 1 font programs sent as subsets.  A program's private part is
// decrypted once, when a font that names it is first used; its Subrs and
// CharStrings entries are located and every character the pages use is
// followed through its charstring (subroutine calls, hint replacement,
// seac) to what it needs.  What is sent is the private part with only the
// kept CharStrings, every other subroutine reduced to a bare "return" under
// its own number, encrypted again.  Anything the parser does not recognise
// sends the whole program instead, with one warning.
#include "fonts/type1.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/arith.h"
#include "base/base.h"
#include "base/paths.h"
#include "fonts/fontmap.h"
#include "fonts/fontrec.h"
#include "output/output.h"

type1state t1;

void resettype1() {
  srcfree(t1.file);
  for (t1program* p = t1.programs; p;) {
    t1program* next = p->next;
    delete p;
    p = next;
  }
  for (t1encoding* e = t1.encodings; e;) {
    t1encoding* next = e->next;
    delete e;
    e = next;
  }
  for (t1binding* b = t1.bindings; b;) {
    t1binding* next = b->next;
    delete b;
    b = next;
  }
  t1 = type1state{};
}

const char* const standardencoding[256] = {
    // 0 to 31
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    // 32
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    // 48
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon",
    "semicolon", "less", "equal", "greater", "question",
    // 64
    "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    // 80
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash",
    "bracketright", "asciicircum", "underscore",
    // 96
    "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    // 112
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright",
    "asciitilde", nullptr,
    // 128 to 159
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    // 160
    nullptr, "exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section",
    "currency", "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft",
    "guilsinglright", "fi", "fl",
    // 176
    nullptr, "endash", "dagger", "daggerdbl", "periodcentered", nullptr, "paragraph", "bullet",
    "quotesinglbase", "quotedblbase", "quotedblright", "guillemotright", "ellipsis",
    "perthousand", nullptr, "questiondown",
    // 192
    nullptr, "grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent",
    "dieresis", nullptr, "ring", "cedilla", nullptr, "hungarumlaut", "ogonek", "caron",
    // 208
    "emdash", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 224
    nullptr, "AE", nullptr, "ordfeminine", nullptr, nullptr, nullptr, nullptr, "Lslash",
    "Oslash", "OE", "ordmasculine", nullptr, nullptr, nullptr, nullptr,
    // 240
    nullptr, "ae", nullptr, nullptr, nullptr, "dotlessi", nullptr, nullptr, "lslash", "oslash",
    "oe", "germandbls", nullptr, nullptr, nullptr, nullptr};

namespace {

void decryptbytes(uint8_t* b, size_t n, uint16_t key) {
  uint16_t r = key;
  for (size_t i = 0; i < n; ++i) {
    uint8_t cipher = b[i];
    b[i] = static_cast<uint8_t>(cipher ^ (r >> 8));
    r = static_cast<uint16_t>((cipher + r) * 52845u + 22719u);
  }
}

}  // namespace

void t1decrypt(std::vector<uint8_t>& bytes, uint16_t key) {
  decryptbytes(bytes.data(), bytes.size(), key);
}

void t1encrypt(std::vector<uint8_t>& bytes, uint16_t key) {
  uint16_t r = key;
  for (uint8_t& c : bytes) {
    uint8_t cipher = static_cast<uint8_t>(c ^ (r >> 8));
    r = static_cast<uint16_t>((cipher + r) * 52845u + 22719u);
    c = cipher;
  }
}

namespace {

// Character classes of PostScript's scanner: 1 white space, 2 delimiter.
struct psclasses {
  uint8_t of[256];
  constexpr psclasses() : of{} {
    for (unsigned char c : {' ', '\t', '\r', '\n', '\f', '\0'}) of[c] = 1;
    for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) of[c] = 2;
  }
};
inline constexpr psclasses psclass;
bool pswhite(uint8_t c) { return psclass.of[c] == 1; }
bool psdelim(uint8_t c) { return psclass.of[c] == 2; }
int hexvalue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A PostScript token reader over a span of bytes: white space, comments
// and strings are skipped whole, so that a name inside them is not taken
// for a key.  Binary data is read by the callers, never by next().
struct tokens {
  const uint8_t* b;
  int32_t n;
  int32_t at = 0;
  int32_t start = 0, len = 0;   // the token just read

  void skipwhite() {
    while (at < n) {
      if (pswhite(b[at])) {
        ++at;
      } else if (b[at] == '%') {
        while (at < n && b[at] != '\n' && b[at] != '\r') ++at;
      } else {
        break;
      }
    }
  }
  // False at the end.
  bool next() {
    skipwhite();
    if (at >= n) return false;
    start = at;
    uint8_t c = b[at];
    if (c == '(') {
      int depth = 0;
      while (at < n) {
        uint8_t d = b[at++];
        if (d == '\\') {
          ++at;
        } else if (d == '(') {
          ++depth;
        } else if (d == ')' && --depth == 0) {
          break;
        }
      }
      if (at > n) at = n;
    } else if (c == '<' && at + 1 < n && b[at + 1] != '<') {
      while (at < n && b[at] != '>') ++at;
      if (at < n) ++at;
    } else if (c == '<' || c == '>') {
      at += (at + 1 < n && b[at + 1] == c) ? 2 : 1;
    } else if (c == '/' ) {
      ++at;
      if (at < n && b[at] == '/') ++at;
      while (at < n && !pswhite(b[at]) && !psdelim(b[at])) ++at;
    } else if (psdelim(c)) {
      ++at;
    } else {
      while (at < n && !pswhite(b[at]) && !psdelim(b[at])) ++at;
    }
    len = at - start;
    return true;
  }
  bool is(const char* text) const {
    return static_cast<size_t>(len) == std::strlen(text) && std::memcmp(b + start, text, len) == 0;
  }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(b + start), static_cast<size_t>(len)};
  }
  // A decimal integer token, within 0 to 2^31 - 1 (no sign).
  bool number(int32_t* v) const {
    if (len < 1 || len > 9) return false;
    int32_t x = 0;
    for (int32_t i = 0; i < len; ++i) {
      uint8_t c = b[start + i];
      if (c < '0' || c > '9') return false;
      x = x * 10 + (c - '0');
    }
    *v = x;
    return true;
  }
};

// The binary data of an entry: "len RD " then len bytes.  The token reader
// stands after RD; exactly one blank separates it from the data.
bool readdata(tokens& t, int32_t len, t1entry* e) {
  // The scanner takes the one white-space character that ends RD; a token
  // ended by a delimiter would have the data start at the delimiter.
  if (t.at >= t.n || !pswhite(t.b[t.at])) return false;
  e->data = t.at + 1;
  if (len > t.n - e->data) return false;
  e->len = len;
  t.at = e->data + len;
  return true;
}

// The token that ends an entry: "NP", "ND", "|", "|-", or "noaccess put"
// and "noaccess def" in full.
bool readend(tokens& t, t1entry* e) {
  if (!t.next()) return false;
  e->np = t.start;
  if (t.is("noaccess") || t.is("readonly")) {
    if (!t.next()) return false;
  }
  e->nplen = t.at - e->np;
  // An entry is kept or dropped whole, white space after it included: what
  // follows must not run into the token (a glyph dropped from "ND/B" would
  // join ND to whatever comes next).
  return t.at < t.n && pswhite(t.b[t.at]);
}

bool parsesubrs(t1program* p, tokens& t, const char** why) {
  // "/Subrs count array", then "dup index len RD <data> NP" entries.
  int32_t count;
  if (!t.next() || !t.number(&count)) return *why = "no Subrs count", false;
  if (count > maxfontprogram / 4) return *why = "a Subrs count beyond its file", false;
  if (!t.next() || !t.is("array")) return *why = "no Subrs array", false;
  p->subrcount = count;
  p->subrat.assign(static_cast<size_t>(count), -1);
  int32_t at = t.at;
  // White space after "array", as after every entry (see readend).
  if (at >= t.n || !pswhite(t.b[at])) return *why = "a Subrs array run into its first entry", false;
  t.skipwhite();
  p->subrsfirst = t.at;
  for (;;) {
    t.at = at;
    t.skipwhite();
    int32_t start = t.at;
    if (!t.next() || !t.is("dup")) {
      t.at = start;
      break;
    }
    t1entry e = {};
    e.start = start;
    int32_t index, len;
    if (!t.next() || !t.number(&index) || !t.next() || !t.number(&len))
      return *why = "a Subrs entry without its number or length", false;
    if (index >= count) return *why = "a subroutine number past the Subrs count", false;
    if (p->subrat[index] >= 0) return *why = "a subroutine defined twice", false;
    if (!t.next()) return *why = "a Subrs entry cut short", false;
    e.rd = t.start;
    e.rdlen = t.len;
    if (!readdata(t, len, &e)) return *why = "a subroutine running past the private part", false;
    if (!readend(t, &e)) return *why = "a Subrs entry cut short", false;
    at = t.at;
    t.skipwhite();
    e.end = t.at;
    e.index = index;
    p->subrat[index] = static_cast<int32_t>(p->subrs.size());
    p->subrs.push_back(e);
  }
  p->subrslast = t.at;
  return true;
}

bool parsecharstrings(t1program* p, tokens& t, const char** why) {
  // "/CharStrings count dict dup begin", then "/name len RD <data> ND".
  int32_t count;
  if (!t.next() || !t.number(&count)) return *why = "no CharStrings count", false;
  p->countat = t.start;
  p->countlen = t.len;
  for (;;) {
    if (!t.next()) return *why = "no CharStrings dictionary", false;
    if (t.is("begin")) break;
    if (t.start - p->countat > 64) return *why = "no CharStrings dictionary", false;
  }
  if (t.at >= t.n || !pswhite(t.b[t.at]))
    return *why = "a CharStrings dictionary run into its first entry", false;
  t.skipwhite();
  p->glyphsfirst = t.at;
  for (;;) {
    int32_t start = t.at;
    if (!t.next() || t.b[t.start] != '/' || t.len < 2) {
      t.at = start;
      break;
    }
    t1entry e = {};
    e.start = start;
    e.name = t.start + 1;
    e.namelen = t.len - 1;
    int32_t len;
    if (!t.next() || !t.number(&len)) return *why = "a CharStrings entry without its length", false;
    if (!t.next()) return *why = "a CharStrings entry cut short", false;
    e.rd = t.start;
    e.rdlen = t.len;
    if (!readdata(t, len, &e)) return *why = "a charstring running past the private part", false;
    if (!readend(t, &e)) return *why = "a CharStrings entry cut short", false;
    t.skipwhite();
    e.end = t.at;
    e.index = static_cast<int32_t>(p->glyphs.size());
    std::string name(reinterpret_cast<const char*>(p->plain.data() + e.name),
                     static_cast<size_t>(e.namelen));
    // A name given twice (URW's fonts have two Utilde): the later
    // definition is the one the dictionary holds, the earlier one is never
    // kept.
    p->glyphbyname[name] = e.index;
    p->glyphs.push_back(e);
  }
  p->glyphslast = t.at;
  if (static_cast<size_t>(count) != p->glyphs.size())
    return *why = "a CharStrings count that does not match its entries", false;
  if (!t.next() || !t.is("end")) return *why = "a CharStrings dictionary that does not end", false;
  return true;
}

// The built-in encoding of the clear text: StandardEncoding, or the
// "dup code /name put" lines of a 256-element array.
void parseencoding(t1program* p) {
  tokens t{p->clear.data(), static_cast<int32_t>(p->clear.size())};
  while (t.next())
    if (t.is("/Encoding")) break;
  if (!t.next()) return;
  if (t.is("StandardEncoding")) {
    p->encoding.assign(256, ".notdef");
    for (int c = 0; c < 256; ++c)
      if (standardencoding[c]) p->encoding[c] = standardencoding[c];
    return;
  }
  std::vector<std::string> names(256, ".notdef");
  int32_t code = -1;
  int state = 0;   // 0 before dup, 1 after it, 2 after the code, 3 after the name
  std::string name;
  while (t.next()) {
    if (t.is("def") || t.is("readonly")) {
      p->encoding = std::move(names);
      return;
    }
    if (t.is("dup")) {
      state = 1;
    } else if (state == 1 && t.number(&code) && code < 256) {
      state = 2;
    } else if (state == 2 && t.b[t.start] == '/') {
      name.assign(t.view().substr(1));
      state = 3;
    } else if (state == 3 && t.is("put")) {
      names[code] = name;
      state = 0;
    } else {
      state = 0;
    }
  }
}

bool hexdigits4(const uint8_t* b, int32_t n) {
  if (n < 4) return false;
  for (int i = 0; i < 4; ++i)
    if (hexvalue(b[i]) < 0) return false;
  return true;
}

// eexec's hexadecimal form: the digits, white space between them ignored.
void unhex(const uint8_t* b, int32_t n, std::vector<uint8_t>& out) {
  int high = -1;
  for (int32_t i = 0; i < n; ++i) {
    int v = hexvalue(b[i]);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
}

uint32_t le4(const uint8_t* b) {
  return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

// The segments of a .pfb file: the text before the binary part, the binary
// part (the segments of type 2 joined) and the text after it.
bool splitpfb(t1program* p, const uint8_t* b, int32_t n, std::vector<uint8_t>& cipher,
              const char** why) {
  int32_t at = 0;
  int part = 0;   // 0 clear text, 1 binary, 2 trailer
  while (at < n) {
    if (b[at] != 128) return *why = "a segment without its marker", false;
    if (at + 1 >= n) return *why = "a segment header cut short", false;
    int type = b[at + 1];
    if (type == 3) break;
    if (type != 1 && type != 2) return *why = "a segment of unknown type", false;
    if (n - at < 6) return *why = "a segment header cut short", false;
    uint32_t len = le4(b + at + 2);
    at += 6;
    if (len > static_cast<uint32_t>(n - at)) return *why = "a segment longer than the file", false;
    const uint8_t* data = b + at;
    at += static_cast<int32_t>(len);
    if (type == 2) {
      if (part == 2) return *why = "binary segments on both sides of a text segment", false;
      part = 1;
      cipher.insert(cipher.end(), data, data + len);
    } else {
      std::vector<uint8_t>& to = part == 0 ? p->clear : p->trailer;
      if (part == 1) part = 2;
      to.insert(to.end(), data, data + len);
    }
  }
  if (cipher.empty()) return *why = "no binary segment", false;
  p->hasprivate = true;
  if (hexdigits4(cipher.data(), static_cast<int32_t>(cipher.size()))) {
    std::vector<uint8_t> bytes;
    unhex(cipher.data(), static_cast<int32_t>(cipher.size()), bytes);
    cipher = std::move(bytes);
  }
  return true;
}

// A .pfa file: the clear text up to "eexec" and its line end, the private
// part in hexadecimal digits, then the zeros and cleartomark.
bool splitpfa(t1program* p, const uint8_t* b, int32_t n, std::vector<uint8_t>& cipher,
              const char** why) {
  tokens t{b, n};
  while (t.next())
    if (t.is("eexec")) break;
  if (t.at >= n) return *why = "no eexec", false;
  p->hasprivate = true;
  int32_t at = t.at;
  while (at < n && (b[at] == ' ' || b[at] == '\t')) ++at;
  if (at < n && b[at] == '\r') ++at;
  if (at < n && b[at] == '\n') ++at;
  p->clear.assign(b, b + at);
  int32_t hexstart = at;
  while (at < n && (hexvalue(b[at]) >= 0 || pswhite(b[at]))) ++at;
  // "cleartomark" begins with a hexadecimal digit: the run ends where the
  // word it stops in begins.
  if (at < n)
    while (at > hexstart && hexvalue(b[at - 1]) >= 0) --at;
  int32_t hexend = at;
  // The trailer starts with the run of zeros that precedes cleartomark.
  int32_t zeros = hexend;
  while (zeros > hexstart && (b[zeros - 1] == '0' || pswhite(b[zeros - 1]))) --zeros;
  while (zeros < hexend && pswhite(b[zeros])) ++zeros;
  unhex(b + hexstart, hexend - hexstart, cipher);
  if (cipher.size() < 4) return *why = "no private part after eexec", false;
  p->trailer.push_back('\n');
  p->trailer.insert(p->trailer.end(), b + zeros, b + n);
  return true;
}

// --- Following charstrings -------------------------------------------------

struct csvalue {
  int32_t v;
  bool known;
};

struct cswalk {
  t1program* p;
  csvalue stack[charstringstack];
  int sp = 0;
  csvalue ps[charstringstack];   // what callothersubr hands to PostScript
  int psp = 0;
  bool ended = false;            // endchar or seac reached
  // Bytes of charstrings followed for one character.  Subroutines that call
  // each other many times over could make the following take exponential
  // time; past the budget every subroutine is kept instead.
  int32_t budget = charstringbudget;
  int32_t seac[2] = {-1, -1};
  const char* why = nullptr;
};

void push(cswalk& w, int32_t v, bool known) {
  if (w.sp < charstringstack) w.stack[w.sp++] = {v, known};
}
csvalue pop(cswalk& w) { return w.sp > 0 ? w.stack[--w.sp] : csvalue{0, false}; }

bool keepsubr(t1program* p, int32_t index);

// Every subroutine stays.
void keepallsubrs(t1program* p) {
  if (p->allsubrs) return;
  for (const t1entry& sub : p->subrs)
    if (!sub.keep) p->dropped -= (sub.end - sub.start) - sub.emptylen;
  p->allsubrs = true;
}
int32_t emptysubrlength(const t1program* p, const t1entry& e);

// Runs one charstring (a glyph's or a subroutine's) far enough to know
// every subroutine it calls; false when it is malformed.
bool follow(cswalk& w, const t1entry& e, int depth) {
  t1program* p = w.p;
  if (depth > charstringdepth) return w.why = "subroutines nested too deeply", false;
  int32_t skip = p->lenIV < 0 ? 0 : p->lenIV;
  if (e.len < skip) return w.why = "a charstring shorter than its lenIV", false;
  // Each level decrypts into its own stretch of the work buffer.
  size_t base = p->work.size();
  p->work.insert(p->work.end(), p->plain.begin() + e.data, p->plain.begin() + e.data + e.len);
  if (p->lenIV >= 0) decryptbytes(p->work.data() + base, e.len, charstringkey);
  auto done = [&](bool ok) {
    p->work.resize(base);
    return ok;
  };
  int32_t i = skip;
  int32_t n = e.len;
  w.budget -= n;
  if (w.budget < 0) {
    keepallsubrs(p);
    return done(true);
  }
  while (i < n) {
    const uint8_t* c = p->work.data() + base;
    int v = c[i++];
    if (v >= 32) {
      int32_t x;
      if (v <= 246) {
        x = v - 139;
      } else if (v <= 254) {
        if (i >= n) return w.why = "a charstring running past its length", done(false);
        int u = c[i++];
        x = v <= 250 ? (v - 247) * 256 + u + 108 : -(v - 251) * 256 - u - 108;
      } else {
        if (n - i < 4) return w.why = "a charstring running past its length", done(false);
        x = static_cast<int32_t>((uint32_t{c[i]} << 24) | (uint32_t{c[i + 1]} << 16) |
                                 (uint32_t{c[i + 2]} << 8) | c[i + 3]);
        i += 4;
      }
      push(w, x, true);
      continue;
    }
    if (v == 10) {   // callsubr
      csvalue s = pop(w);
      if (!s.known || s.v < 0 || s.v >= p->subrcount || p->subrat[s.v] < 0) {
        // A number worked out at run time: every subroutine stays.  The
        // rest of the charstring is still read (for seac).
        keepallsubrs(p);
        w.sp = 0;
        continue;
      }
      keepsubr(p, s.v);
      const t1entry& sub = p->subrs[p->subrat[s.v]];
      if (!follow(w, sub, depth + 1)) return done(false);
      if (w.ended) return done(true);
      continue;
    }
    if (v == 11) return done(true);   // return
    if (v == 14) {                    // endchar
      w.ended = true;
      return done(true);
    }
    if (v == 12) {
      if (i >= n) return w.why = "a charstring running past its length", done(false);
      int x = c[i++];
      if (x == 6) {   // seac: asb adx ady bchar achar
        csvalue a = pop(w), b = pop(w);
        w.seac[0] = b.known ? b.v : -1;
        w.seac[1] = a.known ? a.v : -1;
        w.ended = true;
        return done(true);
      }
      if (x == 12) {   // div
        pop(w);
        pop(w);
        push(w, 0, false);
        continue;
      }
      if (x == 16) {   // callothersubr: arguments go to PostScript
        pop(w);
        csvalue k = pop(w);
        if (!k.known || k.v < 0 || k.v > w.sp) {
          w.sp = 0;
          w.psp = 0;
          continue;
        }
        w.psp = 0;
        for (int32_t j = 0; j < k.v; ++j)
          if (w.psp < charstringstack) w.ps[w.psp++] = pop(w);
        continue;
      }
      if (x == 17) {   // pop: back from PostScript
        push(w, 0, false);
        if (w.psp > 0) w.stack[w.sp - 1] = w.ps[--w.psp];
        continue;
      }
      w.sp = 0;
      continue;
    }
    // Every other operator takes its operands and leaves nothing.
    w.sp = 0;
  }
  // The bytes end without endchar or return.
  return w.why = "a charstring running past its length", done(false);
}

bool keepsubr(t1program* p, int32_t index) {
  t1entry& e = p->subrs[p->subrat[index]];
  bool was = e.keep;
  if (!was && !p->allsubrs) p->dropped -= (e.end - e.start) - e.emptylen;
  e.keep = true;
  return !was;
}

bool keepone(t1program* p, int32_t glyph, int depth, const char** why) {
  t1entry& e = p->glyphs[glyph];
  if (e.keep) return true;
  e.keep = true;
  ++p->keptglyphs;
  p->dropped -= e.end - e.start;
  cswalk w;
  w.p = p;
  if (!follow(w, e, 0)) return *why = w.why, false;
  if (!w.ended && !p->allsubrs) return *why = "a charstring without endchar", false;
  if (depth > 0) return true;   // an accent's parts are not built on others
  for (int32_t code : w.seac) {
    if (code < 0 || code > 255 || !standardencoding[code]) continue;
    auto it = p->glyphbyname.find(standardencoding[code]);
    if (it != p->glyphbyname.end() && !keepone(p, it->second, depth + 1, why)) return false;
  }
  return true;
}

// Nothing kept but what every subset has: .notdef, and subroutines 0 to 3
// (flex and hint replacement reach them through OtherSubrs, which are
// PostScript and not followed).
bool keepbase(t1program* p, const char** why) {
  // What the subset leaves out, before anything is kept: every glyph, and
  // of every subroutine what a bare return does not take.
  p->dropped = 0;
  p->allsubrs = false;
  p->keptglyphs = 0;
  for (t1entry& e : p->subrs) {
    e.keep = false;
    p->dropped += (e.end - e.start) - e.emptylen;
  }
  for (t1entry& e : p->glyphs) {
    e.keep = false;
    p->dropped += e.end - e.start;
  }
  for (int32_t k = 0; k < 4 && k < p->subrcount; ++k) {
    if (p->subrat[k] < 0) continue;
    keepsubr(p, k);
    cswalk w;
    w.p = p;
    if (!follow(w, p->subrs[p->subrat[k]], 1)) return *why = w.why, false;
  }
  auto it = p->glyphbyname.find(".notdef");
  if (it != p->glyphbyname.end() && !keepone(p, it->second, 0, why)) return false;
  return true;
}

}  // namespace

bool t1keepglyph(t1program* p, int32_t glyph, const char** why) {
  if (glyph < 0 || glyph >= static_cast<int32_t>(p->glyphs.size())) return true;
  return keepone(p, glyph, 0, why);
}

bool t1parse(t1program* p, const uint8_t* b, int32_t n, const char** why) {
  p->filelength = n;
  // Until the run charges the file as a header (t1headermemory), its need
  // is its length.
  p->wholeneed = n;
  std::vector<uint8_t> cipher;
  if (n > 0 && b[0] == 128) {
    p->ispfa = false;
    if (!splitpfb(p, b, n, cipher, why)) return false;
  } else if (n >= 2 && b[0] == '%' && b[1] == '!') {
    p->ispfa = true;
    if (!splitpfa(p, b, n, cipher, why)) return false;
  } else {
    return *why = "neither a .pfb nor a .pfa file", false;
  }
  t1decrypt(cipher, eexeckey);
  // What follows "currentfile closefile" is never read by the printer.
  static constexpr std::string_view close = "closefile";
  std::string_view text(reinterpret_cast<const char*>(cipher.data()), cipher.size());
  size_t cut = text.rfind(close);
  if (cut == std::string_view::npos) return *why = "a private part without closefile", false;
  cut += close.size();
  if (cut < cipher.size() && pswhite(cipher[cut])) ++cut;
  cipher.resize(cut);
  p->plain = std::move(cipher);

  tokens t{p->plain.data(), static_cast<int32_t>(p->plain.size())};
  t.at = 4;   // the four random bytes
  p->lenIV = 4;
  bool subrs = false;
  for (;;) {
    if (!t.next()) return *why = "no CharStrings", false;
    if (t.is("/lenIV")) {
      int32_t v;
      if (t.next() && t.number(&v)) {
        p->lenIV = v;
      } else if (t.is("-1")) {
        p->lenIV = -1;
      } else {
        return *why = "a lenIV that is not a number", false;
      }
    } else if (t.is("/Subrs") && !subrs) {
      if (!parsesubrs(p, t, why)) return false;
      subrs = true;
    } else if (t.is("/CharStrings")) {
      if (!parsecharstrings(p, t, why)) return false;
      break;
    }
  }
  if (!subrs) p->subrsfirst = p->subrslast = -1;
  if (p->lenIV > 64) return *why = "a lenIV past any charstring", false;
  parseencoding(p);
  for (t1entry& e : p->subrs) e.emptylen = emptysubrlength(p, e);
  return keepbase(p, why);
}

namespace {

// "dup index length " of a subroutine reduced to a return, without the C
// library's formatting (a font has hundreds of subroutines).
int emptysubrhead(const t1program* p, const t1entry& e, char head[32]) {
  char* to = head;
  auto number = [&](int32_t v) {
    char digits[12];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    while (n > 0) *to++ = digits[--n];
    *to++ = ' ';
  };
  std::memcpy(to, "dup ", 4);
  to += 4;
  number(e.index);
  number((p->lenIV < 0 ? 0 : p->lenIV) + 1);
  return static_cast<int>(to - head);
}

// A subroutine that is not used: "dup index len RD <return> NP" with the
// entry's own tokens and the white space after it.
void emptysubr(const t1program* p, const t1entry& e, std::vector<uint8_t>& out) {
  std::vector<uint8_t> data(static_cast<size_t>(p->lenIV < 0 ? 0 : p->lenIV), 0);
  data.push_back(11);
  if (p->lenIV >= 0) t1encrypt(data, charstringkey);
  char head[32];
  int k = emptysubrhead(p, e, head);
  out.insert(out.end(), head, head + k);
  out.insert(out.end(), p->plain.begin() + e.rd, p->plain.begin() + e.rd + e.rdlen);
  out.push_back(' ');
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(' ');
  out.insert(out.end(), p->plain.begin() + e.np, p->plain.begin() + e.end);
}

int32_t emptysubrlength(const t1program* p, const t1entry& e) {
  char head[32];
  int32_t data = (p->lenIV < 0 ? 0 : p->lenIV) + 1;
  int k = emptysubrhead(p, e, head);
  return k + e.rdlen + 1 + data + 1 + (e.end - e.np);
}

int32_t digits(int32_t v) {
  int32_t k = 1;
  while (v >= 10) {
    v /= 10;
    ++k;
  }
  return k;
}

bool keptsubr(const t1program* p, const t1entry& e) { return e.keep || p->allsubrs; }

void append(std::vector<uint8_t>& out, const t1program* p, int32_t from, int32_t to) {
  out.insert(out.end(), p->plain.begin() + from, p->plain.begin() + to);
}

}  // namespace

void t1subsetplain(const t1program* p, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(p->plain.size() - static_cast<size_t>(p->dropped) + 16);
  int32_t at = 0;
  if (p->subrsfirst >= 0) {
    append(out, p, 0, p->subrsfirst);
    for (const t1entry& e : p->subrs) {
      if (keptsubr(p, e)) {
        append(out, p, e.start, e.end);
      } else {
        emptysubr(p, e, out);
      }
    }
    at = p->subrslast;
  }
  append(out, p, at, p->countat);
  std::string count = std::to_string(p->keptglyphs);
  out.insert(out.end(), count.begin(), count.end());
  append(out, p, p->countat + p->countlen, p->glyphsfirst);
  for (const t1entry& e : p->glyphs)
    if (e.keep) append(out, p, e.start, e.end);
  append(out, p, p->glyphslast, static_cast<int32_t>(p->plain.size()));
}

int64_t t1subsetlength(const t1program* p) {
  int64_t plain = static_cast<int64_t>(p->plain.size());
  int64_t kept = plain - p->dropped + digits(p->keptglyphs) - p->countlen;
  // The private part is written as hexadecimal digits in a .pfa file.
  int64_t factor = p->ispfa ? 2 : 1;
  return p->filelength - (plain - kept) * factor;
}

bool t1parseencoding(const uint8_t* b, int32_t n, t1encoding* e) {
  // "/name [ /glyph ... ] def"
  tokens t{b, n};
  std::string name;
  while (t.next()) {
    if (t.b[t.start] == '/' && t.len > 1) {
      name.assign(t.view().substr(1));
      continue;
    }
    if (t.is("[") && !name.empty()) {
      std::vector<std::string> names;
      while (t.next() && !t.is("]")) {
        if (t.b[t.start] != '/' || names.size() == 256) return false;
        names.emplace_back(t.view().substr(1));
      }
      if (names.size() != 256) return false;
      e->name = name;
      e->names = std::move(names);
      return true;
    }
    name.clear();
  }
  return false;
}

// --- The run's side ----------------------------------------------------------

namespace {

t1program* findprogram(const char* name) {
  for (t1program* p = t1.programs; p; p = p->next)
    if (std::strcmp(p->name, name) == 0) return p;
  return nullptr;
}

bool inlist(const namelist& list, const char* name) {
  for (namenode* n = list.head; n; n = n->next)
    if (std::strcmp(n->name, name) == 0) return true;
  return false;
}

// The whole of a file along the header path, or false when it is not there
// (queueheader reports that) or too large to be subset.
bool readwhole(const char* name, const char* mode, std::vector<uint8_t>& bytes) {
  FILE* f = search(paths.headerpath, name, mode);
  if (!f) return false;
  srcopenfile(t1.file, f, name, srccontinue);
  uint8_t buf[65536];
  int32_t k;
  bool fits = true;
  while ((k = srcread(t1.file, buf, sizeof buf)) > 0) {
    if (static_cast<int64_t>(bytes.size()) + k > maxfontprogram) {
      fits = false;
      break;
    }
    bytes.insert(bytes.end(), buf, buf + k);
  }
  srcclose(t1.file);
  return fits;
}

// The memory the subset of p needs, as the whole file's need scales.
int32_t subsetneed(const t1program* p) {
  if (p->filelength <= 0) return p->wholeneed;
  return static_cast<int32_t>(int64_t{p->wholeneed} * t1subsetlength(p) / p->filelength);
}

void sendwhole(t1program* p, const char* why) {
  if (p->whole) return;
  p->whole = true;
  if (!p->warned) {
    p->warned = true;
    messagef("Font program %s is sent whole: %s", p->name, why);
  }
}

// Whether a file starts like a font program.
bool looksprogram(const std::vector<uint8_t>& b) {
  if (!b.empty() && b[0] == 128) return true;
  static const char* const starts[] = {"%!PS-AdobeFont", "%!FontType1"};
  for (const char* s : starts) {
    size_t k = std::strlen(s);
    if (b.size() >= k && std::memcmp(b.data(), s, k) == 0) return true;
  }
  return false;
}

t1program* registerprogram(const char* name) {
  std::vector<uint8_t> bytes;
  auto* p = new t1program{};
  p->name = poolstring(name);
  p->next = t1.programs;
  t1.programs = p;
  // Binary, since the file holds binary segments or the clear text as it is.
  bool fits = readwhole(name, "rb", bytes);
  if (!looksprogram(bytes)) {
    p->whole = true;
    p->warned = true;   // not a font program: nothing to say
    return p;
  }
  p->isprogram = true;
  const char* why = nullptr;
  if (!fits) {
    sendwhole(p, "too large to be subset");
  } else if (!t1parse(p, bytes.data(), static_cast<int32_t>(bytes.size()), &why)) {
    // Without an encrypted part there is nothing to subset, and nothing
    // wrong with sending the file as it is.
    if (!p->hasprivate) p->warned = true;
    sendwhole(p, why);
  }
  if (p->whole) {
    p->plain.clear();
    p->plain.shrink_to_fit();
  }
  return p;
}

t1encoding* readencoding(const char* file) {
  for (t1encoding* e = t1.encodings; e; e = e->next)
    if (std::strcmp(e->file, file) == 0) return e;
  auto* e = new t1encoding{};
  e->file = poolstring(file);
  e->next = t1.encodings;
  t1.encodings = e;
  std::vector<uint8_t> bytes;
  if (readwhole(file, "r", bytes)) t1parseencoding(bytes.data(), static_cast<int32_t>(bytes.size()), e);
  return e;
}

// The encoding the setup code gives the font: none when it keeps the
// program's own; false when the code does more than the procedures of
// texps.pro with numbers, or names an encoding the entry's files do not
// define.
bool setupencoding(const psfontrec* entry, std::string* encname, const char** why) {
  encname->clear();
  if (!entry->setupcode) return true;
  const uint8_t* code = reinterpret_cast<const uint8_t*>(entry->setupcode);
  tokens t{code, static_cast<int32_t>(std::strlen(entry->setupcode))};
  std::string word;
  while (t.next()) {
    std::string_view v = t.view();
    if (t.is("ReEncodeFont")) {
      if (word.empty()) return *why = "its setup code re-encodes it with no name", false;
      *encname = word;
      word.clear();
    } else if (t.is("SlantFont") || t.is("ExtendFont")) {
      word.clear();
    } else if (v.find_first_not_of("0123456789.-+") == std::string_view::npos) {
      word.clear();
    } else if (word.empty() && !psdelim(t.b[t.start])) {
      word.assign(v);
    } else {
      return *why = "its setup code may use any of its characters", false;
    }
  }
  if (!word.empty()) return *why = "its setup code may use any of its characters", false;
  return true;
}

// Binds the entry to a program (or, with none, marks it bound).
void bindprogram(const psfontrec* entry, t1program* p, const std::vector<std::string>* names) {
  auto* b = new t1binding{};
  b->entry = entry;
  b->program = p;
  for (int c = 0; c < 256; ++c) {
    b->glyph[c] = -1;
    if (!names || c >= static_cast<int>(names->size())) continue;
    auto it = p->glyphbyname.find((*names)[c]);
    if (it != p->glyphbyname.end()) b->glyph[c] = it->second;
  }
  b->next = t1.bindings;
  t1.bindings = b;
}

}  // namespace

void t1bindfont(const psfontrec* entry) {
  if (!drv.subsetfonts || !entry->downloadfiles) return;
  for (t1binding* b = t1.bindings; b; b = b->next)
    if (b->entry == entry) return;
  bindprogram(entry, nullptr, nullptr);
  // The names of the entry's files, split at the spaces.
  std::vector<std::string> files;
  for (const char* s = entry->downloadfiles; *s;) {
    const char* e = s;
    while (*e && *e != ' ') ++e;
    if (e > s) files.emplace_back(s, e);
    s = *e ? e + 1 : e;
  }
  // The font programs among the files, and the others, which may hold the
  // encoding.  A file sent already for another reason (-h, the
  // configuration) is sent as it was asked for.
  std::vector<t1program*> programs;
  std::vector<const std::string*> others;
  for (const std::string& f : files) {
    t1program* p = findprogram(f.c_str());
    // A file the download check leaves out (empty, its segments broken) is
    // not parsed: that check names it.
    bool program;
    if (!p && !inlist(out.headerlist, f.c_str()) && !inlist(out.leftout, f.c_str()) &&
        !downloadfault(f.c_str(), &program))
      p = registerprogram(f.c_str());
    if (p && p->isprogram) {
      programs.push_back(p);
    } else {
      others.push_back(&f);
    }
  }
  if (programs.empty()) return;
  std::string encname;
  const char* why = nullptr;
  bool known = setupencoding(entry, &encname, &why);
  const std::vector<std::string>* names = nullptr;
  if (known && !encname.empty()) {
    for (const std::string* f : others) {
      t1encoding* e = readencoding(f->c_str());
      if (e->name == encname) names = &e->names;
    }
    if (!names) known = false, why = "its encoding is not in the files of its map line";
  }
  for (t1program* p : programs) {
    if (p->whole) continue;
    if (!known) {
      sendwhole(p, why);
      continue;
    }
    if (encname.empty() && p->encoding.empty()) {
      sendwhole(p, "its own encoding is not understood");
      continue;
    }
    bindprogram(entry, p, encname.empty() ? &p->encoding : names);
  }
}

int32_t t1headermemory(const char* name, int32_t need) {
  t1program* p = findprogram(name);
  if (!p || p->whole) return need;
  p->wholeneed = need;
  p->charged = subsetneed(p);
  return p->charged;
}

int32_t t1usechar(const psfontrec* entry, int code) {
  int32_t added = 0;
  for (t1binding* b = t1.bindings; b; b = b->next) {
    t1program* p = b->program;
    if (b->entry != entry || !p) continue;
    int32_t g = b->glyph[code & 255];
    if (p->whole || g < 0 || p->glyphs[g].keep) continue;
    const char* why = nullptr;
    int32_t before = p->charged;
    if (!t1keepglyph(p, g, &why)) {
      sendwhole(p, why);
      p->charged = p->wholeneed;
    } else {
      p->charged = subsetneed(p);
    }
    added += p->charged - before;
  }
  return added;
}

void t1sectionsubsets(const sectionfont* list, int nfonts) {
  for (t1program* p = t1.programs; p; p = p->next) {
    const char* why = nullptr;
    if (!p->whole) keepbase(p, &why);
  }
  for (int i = 0; i < nfonts; ++i) {
    const sectionfont& f = list[i];
    if (!f.font->resident) continue;
    for (t1binding* b = t1.bindings; b; b = b->next) {
      if (b->entry != f.font->resident || !b->program || b->program->whole) continue;
      for (int code = 0; code < 256; ++code) {
        if (!(f.chars[code / 16] & (0x8000 >> (code % 16))) || b->glyph[code] < 0) continue;
        // The document's subset kept every one of them already.
        const char* why = nullptr;
        t1keepglyph(b->program, b->glyph[code], &why);
      }
    }
  }
}

void t1sendwhole(const char* name) {
  t1program* p = findprogram(name);
  if (!p || p->whole) return;
  p->whole = true;
  if (!p->isprogram) return;
  // Charged as a subset so far: the rest of the whole file now, as a header
  // is charged.
  int32_t extra = p->wholeneed - p->charged;
  p->charged = p->wholeneed;
  drv.fontmem = wrapsub(drv.fontmem, extra);
  if (drv.fontmem > 0) drv.swmem = wrapsub(drv.swmem, extra);
}

namespace {

const char hex[] = "0123456789ABCDEF";

// Text as the copy of a segmented file writes it: a carriage return as a
// line end.
void sendtext(const std::vector<uint8_t>& text) {
  for (uint8_t c : text) outchar(c == '\r' ? '\n' : c);
}

}  // namespace

bool t1sendsubset(const char* name) {
  t1program* p = findprogram(name);
  if (!p || p->whole) return false;
  std::vector<uint8_t> plain;
  t1subsetplain(p, plain);
  if (drv.debugmask & 16) {
    int32_t subrs = 0;
    for (const t1entry& e : p->subrs) subrs += keptsubr(p, e);
    std::fprintf(drv.err,
                 "Subset of \"%s\": %ld of %ld characters, %ld of %ld subroutines, %ld bytes\n",
                 name, static_cast<long>(p->keptglyphs), static_cast<long>(p->glyphs.size()),
                 static_cast<long>(subrs), static_cast<long>(p->subrs.size()),
                 static_cast<long>(p->charged));
  }
  t1encrypt(plain, eexeckey);
  sendtext(p->clear);
  // Lines of 76 digits, as a .pfb file's binary part is copied.
  char line[78];
  line[0] = '\n';
  for (size_t at = 0; at < plain.size(); at += 38) {
    size_t n = plain.size() - at < 38 ? plain.size() - at : 38;
    for (size_t i = 0; i < n; ++i) {
      line[1 + 2 * i] = hex[plain[at + i] >> 4];
      line[2 + 2 * i] = hex[plain[at + i] & 15];
    }
    outblock(line, static_cast<int32_t>(1 + 2 * n));
  }
  sendtext(p->trailer);
  return true;
}
