/*
 * Assembles a Type 1 font from a type1desc. Glyphs and subroutines start as csitem lists that
 * charstring turns into plain bytes; type1private encrypts each one and embeds it in the private
 * text. makepfb and makepfa then encrypt that whole part again with a different key and place it
 * between the clear text and the trailer, as binary segments or as hexadecimal digits. testfont
 * supplies a ready-made description whose subroutines and glyphs refer to each other by number.
 */
#include "type1writer.h"

#include <cstdio>

std::vector<uint8_t> charstring(const std::vector<csitem>& items) {
  std::vector<uint8_t> b;
  for (const csitem& it : items) {
    // Numbers take the shortest form: one byte from -107 to 107, two up to 1131 either way, five
    // beyond. 0 becomes 139; 600 becomes 248 236, since 492 is 1 * 256 + 236; -400 becomes 252 36.
    // An operator such as 1216 becomes 12 16.
    int32_t v = it.value;
    if (it.isop) {
      if (v >= 1200) {
        b.push_back(12);
        b.push_back(static_cast<uint8_t>(v - 1200));
      } else {
        b.push_back(static_cast<uint8_t>(v));
      }
    } else if (v >= -107 && v <= 107) {
      b.push_back(static_cast<uint8_t>(v + 139));
    } else if (v >= 108 && v <= 1131) {
      b.push_back(static_cast<uint8_t>((v - 108) / 256 + 247));
      b.push_back(static_cast<uint8_t>((v - 108) % 256));
    } else if (v <= -108 && v >= -1131) {
      b.push_back(static_cast<uint8_t>((-v - 108) / 256 + 251));
      b.push_back(static_cast<uint8_t>((-v - 108) % 256));
    } else {
      b.push_back(255);
      // The value goes out high byte first, and the unsigned cast gives negative numbers their
      // two's complement bytes: 2000 becomes 255 0 0 7 208.
      for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
    }
  }
  return b;
}

std::vector<uint8_t> type1encrypt(std::vector<uint8_t> bytes, uint16_t key) {
  uint16_t r = key;
  for (uint8_t& c : bytes) {
    uint8_t cipher = static_cast<uint8_t>(c ^ (r >> 8));
    // The next key depends on the cipher byte just made, so changing one plain byte alters the
    // bytes after it. The unsigned constants matter: the product can pass 3.4 billion, too much
    // for a 32-bit int, before it is cut to 16 bits.
    r = static_cast<uint16_t>((cipher + r) * 52845u + 22719u);
    c = cipher;
  }
  return bytes;
}

std::string type1clear(const type1desc& d) {
  std::string s = "%!PS-AdobeFont-1.0: " + d.fontname + " 001.000\n";
  s += "12 dict begin\n/FontInfo 2 dict dup begin\n/Notice (A test font) readonly def\nend readonly def\n";
  s += "/FontName /" + d.fontname + " def\n/PaintType 0 def\n/FontType 1 def\n";
  s += "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n";
  if (d.encoding.empty()) {
    s += "/Encoding StandardEncoding def\n";
  } else {
    // All 256 codes start as .notdef, then each pair overrides one: {65, "A"} is written as "dup
    // 65 /A put".
    s += "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n";
    for (const auto& [code, name] : d.encoding)
      s += "dup " + std::to_string(code) + " /" + name + " put\n";
    s += "readonly def\n";
  }
  // The text must end with eexec and a single newline, because the encrypted part begins right
  // after it.
  s += "/FontBBox {0 -100 1000 900} readonly def\ncurrentdict end\ncurrentfile eexec\n";
  return s;
}

namespace {

void add(std::vector<uint8_t>& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

std::vector<uint8_t> encryptcs(const type1desc& d, const std::vector<uint8_t>& plain) {
  // A negative lenIV means charstrings are stored unencrypted. Otherwise lenIV zero bytes go in
  // front and are encrypted too, so with the default 4 a charstring of 3 bytes is stored as 7.
  if (d.lenIV < 0) return plain;
  std::vector<uint8_t> b(static_cast<size_t>(d.lenIV), 0);
  b.insert(b.end(), plain.begin(), plain.end());
  return type1encrypt(b, 4330);
}

}  // namespace

std::vector<uint8_t> type1private(const type1desc& d) {
  // Readers discard these four bytes after decryption. With the key 55665 the first one encrypts
  // to 0xd9, which is not a hexadecimal digit, so the data in a .pfb is recognised as binary.
  std::vector<uint8_t> b(4, 0);
  add(b, "dup /Private 10 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
         "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n");
  // 4 is the format's default, so the entry is written only for other values.
  if (d.lenIV != 4) add(b, "/lenIV " + std::to_string(d.lenIV) + " def\n");
  add(b, "/BlueValues [-10 0 700 710] def\n/MinFeature {16 16} def\n/password 5839 def\n");
  add(b, "/OtherSubrs [ {} {} {} { systemdict /internaldict known not { pop 3 } "
         "{ 1183615869 systemdict /internaldict get exec dup /startlock known "
         "{ /startlock get exec } { dup /strtlck known { /strtlck get exec } { pop 3 } ifelse } "
         "ifelse } ifelse } executeonly ] noaccess def\n");
  add(b, "/Subrs " + std::to_string(d.subrs.size()) + " array\n");
  for (size_t i = 0; i < d.subrs.size(); ++i) {
    std::vector<uint8_t> c = encryptcs(d, d.subrs[i]);
    // The count is the stored size, including the lenIV bytes, and exactly one space follows RD:
    // the reader skips that space and takes count bytes as they are.
    add(b, "dup " + std::to_string(i) + " " + std::to_string(c.size()) + " RD ");
    b.insert(b.end(), c.begin(), c.end());
    add(b, " NP\n");
  }
  add(b, "ND\n2 index /CharStrings ");
  // A count of 0 or more is written as given, so a test can make the dictionary size disagree with
  // the glyphs that follow.
  add(b, std::to_string(d.charstringscount >= 0 ? d.charstringscount
                                                 : static_cast<int>(d.glyphs.size())));
  add(b, " dict dup begin\n");
  for (const auto& [name, plain] : d.glyphs) {
    std::vector<uint8_t> c = encryptcs(d, plain);
    add(b, "/" + name + " " + std::to_string(c.size()) + " RD ");
    b.insert(b.end(), c.begin(), c.end());
    add(b, " ND\n");
  }
  add(b, "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
         "mark currentfile closefile\n");
  return b;
}

std::string type1trailer() {
  std::string s;
  // Eight lines of 64 zeros make the 512 that close an eexec section; cleartomark then removes the
  // mark pushed at the end of the private part.
  for (int i = 0; i < 8; ++i) s += "\n" + std::string(64, '0');
  return s + "\ncleartomark\n";
}

std::string pfbsegment(int type, const std::string& data) {
  std::string s;
  s += static_cast<char>(128);
  s += static_cast<char>(type);
  if (type == 3) return s;
  uint32_t n = static_cast<uint32_t>(data.size());
  // Low byte first: a segment of 300 bytes has the length 44 1 0 0. The end segment has returned
  // above with just its two marker bytes.
  for (int k = 0; k < 4; ++k) s += static_cast<char>((n >> (8 * k)) & 255);
  return s + data;
}

std::string makepfb(const type1desc& d) {
  std::vector<uint8_t> priv = type1encrypt(type1private(d), 55665);
  return pfbsegment(1, type1clear(d)) + pfbsegment(2, std::string(priv.begin(), priv.end())) +
         pfbsegment(1, type1trailer()) + pfbsegment(3, "");
}

std::string makepfa(const type1desc& d) {
  std::vector<uint8_t> priv = type1encrypt(type1private(d), 55665);
  std::string s = type1clear(d);
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < priv.size(); ++i) {
    s += hex[priv[i] >> 4];
    s += hex[priv[i] & 15];
    // 32 bytes make a line of 64 digits. The trailer starts with a newline of its own, which ends
    // a partly filled last line.
    if (i % 32 == 31) s += '\n';
  }
  return s + type1trailer();
}

type1desc testfont() {
  type1desc d;
  d.encoding = {{65, "A"}, {66, "B"}, {67, "C"}, {193, "Aacute"}, {194, "acute"}};
  // Three sides are drawn and closepath adds the fourth. Moves are relative: from the origin,
  // box(100, 0, 400, 600) has corners at (100, 0), (500, 0), (500, 600) and (100, 600).
  auto box = [](int x, int y, int w, int h) {
    return std::vector<csitem>{{x, false}, {y, false}, op(csrmoveto), {w, false}, {0, false},
                               op(csrlineto), {0, false}, {h, false}, op(csrlineto),
                               {-w, false}, {0, false}, op(csrlineto), op(csclosepath)};
  };
  auto withreturn = [](std::vector<csitem> v) {
    v.push_back(op(csreturn));
    return charstring(v);
  };
  // 0 to 2 flex, 3 hint replacement: what every Type 1 font has there.
  d.subrs.push_back(charstring({{3, false}, {0, false}, op(cscallothersubr), op(cspop),
                                op(cspop), op(1233), op(csreturn)}));
  d.subrs.push_back(charstring({{0, false}, {1, false}, op(cscallothersubr), op(csreturn)}));
  d.subrs.push_back(charstring({{0, false}, {2, false}, op(cscallothersubr), op(csreturn)}));
  // Must do nothing but return: it is what gets called when an interpreter does not support hint
  // replacement.
  d.subrs.push_back(charstring({op(csreturn)}));
  // Subroutines are called by their position in this list, so inserting one before the end shifts
  // the numbers used below.
  d.subrs.push_back(withreturn(box(0, 0, 10, 10)));                              // 4: unused
  d.subrs.push_back(withreturn(box(100, 0, 400, 600)));                          // 5: A
  d.subrs.push_back(charstring({{650, false}, {60, false}, op(cshstem), op(csreturn)}));  // 6
  d.subrs.push_back(charstring({{8, false}, op(cscallsubr), op(csreturn)}));   // 7: B
  d.subrs.push_back(withreturn(box(100, 0, 300, 300)));                          // 8
  d.subrs.push_back(withreturn(box(50, 0, 500, 100)));                           // 9: C
  auto glyph = [](std::vector<csitem> v) {
    std::vector<csitem> g = {{0, false}, {600, false}, op(cshsbw)};
    g.insert(g.end(), v.begin(), v.end());
    g.push_back(op(csendchar));
    return charstring(g);
  };
  d.glyphs.push_back({".notdef", charstring({{0, false}, {500, false}, op(cshsbw), op(csendchar)})});
  d.glyphs.push_back({"A", glyph({{5, false}, op(cscallsubr)})});
  // Passes the one argument 6 to OtherSubrs entry 3, takes back the result and calls that
  // subroutine. With hint replacement the result is 6, which sets the new stem; without it, it is
  // 3, which only returns.
  std::vector<csitem> acute = {{6, false}, {1, false}, {3, false}, op(cscallothersubr), op(cspop),
                               op(cscallsubr)};
  std::vector<csitem> mark = box(250, 650, 100, 100);
  acute.insert(acute.end(), mark.begin(), mark.end());
  d.glyphs.push_back({"acute", glyph(acute)});
  // seac finds its parts by their StandardEncoding codes, 65 for A and 194 for acute, whatever the
  // font's own encoding says. The zero offsets leave the accent at its drawn height of 650, above
  // A's top at 600. seac also ends the glyph, so no endchar follows.
  d.glyphs.push_back({"Aacute", charstring({{0, false}, {600, false}, op(cshsbw), {0, false},
                                            {0, false}, {0, false}, {65, false}, {194, false},
                                            op(csseac)})});
  d.glyphs.push_back({"B", glyph({{7, false}, op(cscallsubr)})});
  d.glyphs.push_back({"C", glyph({{9, false}, op(cscallsubr)})});
  return d;
}
