// Fuzz target: the bytes are a Type 1 font program (.pfb or .pfa), or,
// after a first byte "P", the decrypted private part of one (encrypted
// here, so that mutations reach its Subrs and CharStrings instead of
// garbling everything after them).  It is parsed, a third of the
// characters of its own encoding are kept (with what they reach), and the
// subset is read back: it must parse, hold exactly the glyphs kept and
// have the length the memory charge gives it.  The bytes are also read as
// an encoding file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fonts/type1.h"

namespace {

std::string pfbsegment(int type, const std::vector<uint8_t>& data) {
  std::string s;
  s += static_cast<char>(128);
  s += static_cast<char>(type);
  uint32_t n = static_cast<uint32_t>(data.size());
  for (int k = 0; k < 4; ++k) s += static_cast<char>((n >> (8 * k)) & 255);
  return s + std::string(data.begin(), data.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(maxfontprogram) / 2) return 0;
  t1encoding encoding{};
  if (t1parseencoding(data, static_cast<int32_t>(size), &encoding) && encoding.names.size() != 256)
    std::abort();
  std::string built;
  if (size > 0 && data[0] == 'P') {
    static const char clear[] =
        "%!PS-AdobeFont-1.0: Fuzz 001.000\n11 dict begin\n/FontName /Fuzz def\n"
        "/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
        "/Encoding StandardEncoding def\n/FontBBox {0 0 1000 1000} readonly def\n"
        "currentdict end\ncurrentfile eexec\n";
    std::vector<uint8_t> priv(data + 1, data + size);
    t1encrypt(priv, eexeckey);
    built = pfbsegment(1, std::vector<uint8_t>(clear, clear + sizeof clear - 1)) +
            pfbsegment(2, priv);
    data = reinterpret_cast<const uint8_t*>(built.data());
    size = built.size();
  }
  t1program p{};
  const char* why = nullptr;
  if (!t1parse(&p, data, static_cast<int32_t>(size), &why)) return 0;
  for (size_t code = 0; code < p.encoding.size(); code += 3) {
    auto it = p.glyphbyname.find(p.encoding[code]);
    if (it != p.glyphbyname.end() && !t1keepglyph(&p, it->second, &why)) return 0;
  }
  std::vector<uint8_t> plain;
  t1subsetplain(&p, plain);
  t1encrypt(plain, eexeckey);
  std::string file = pfbsegment(1, p.clear) + pfbsegment(2, plain) + pfbsegment(1, p.trailer);
  t1program q{};
  std::vector<uint8_t> b(file.begin(), file.end());
  if (!t1parse(&q, b.data(), static_cast<int32_t>(b.size()), &why)) std::abort();
  if (q.glyphs.size() != static_cast<size_t>(p.keptglyphs)) std::abort();
  for (const t1entry& e : p.glyphs) {
    std::string name(reinterpret_cast<const char*>(p.plain.data() + e.name), e.namelen);
    // Of a name defined twice only the later definition counts.
    if (p.glyphbyname[name] == e.index && e.keep != (q.glyphbyname.count(name) == 1))
      std::abort();
  }
  if (!p.ispfa && static_cast<int64_t>(size) - static_cast<int64_t>(p.plain.size()) +
                          static_cast<int64_t>(q.plain.size()) != t1subsetlength(&p))
    std::abort();
  return 0;
}
