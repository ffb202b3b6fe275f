// Figure files as the PostScript they hold, for the copy into the output
// and for the scan of their leading comments:
//   - a plain file, read as it is;
//   - a DOS EPS file (the binary header C5 D0 D3 C6 of Windows drawing
//     programs, then a PostScript section and a TIFF or WMF preview): only
//     the PostScript section, whose place the header gives;
//   - a name written with a leading backquote, which is a command: of the
//     commands LaTeX's graphics rules write for compressed figures,
//     "gunzip -c FILE", "gzip -dc FILE" and "zcat FILE", the file is found
//     along the figure path and decompressed here (gzip, with zlib, and
//     the ".Z" files of the old compress program, which gunzip reads too);
//     likewise "bunzip2 -c FILE", "bzip2 -dc FILE" and "bzcat FILE" (with
//     libbz2).  No command is ever run: any other one leaves the figure
//     empty, with a warning.
// Decompressed figures and DOS sections are held in memory, at most
// maxfiguredata bytes; the last one is kept, since a document often
// includes the same figure on many pages, and every figure is read twice.
#include <bzlib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "base/paths.h"
#include "output/output.h"

namespace {

constexpr uint8_t dosmagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
constexpr int32_t dosheadersize = 30;   // magic, three offset/length pairs, checksum
constexpr int32_t inflateblock = 65536;
const char* const toolarge = "too large";   // the fault past maxfiguredata

// Room for the next block of decompressed bytes at the end of out.figuredata,
// at most up to one byte past maxfiguredata (which tells that the figure
// is too large); 0 when there is none.
uint32_t growdata() {
  size_t have = out.figuredata.size();
  size_t room = static_cast<size_t>(maxfiguredata) + 1 - have;
  if (room > static_cast<size_t>(inflateblock)) room = inflateblock;
  // Grown by doubling, and from half the bound on to the bound (and the
  // byte past it) at once.
  size_t cap = out.figuredata.capacity();
  if (cap < have + room) {
    size_t want = cap * 2 > have + room ? cap * 2 : have + room;
    if (want > static_cast<size_t>(maxfiguredata) / 2)
      want = static_cast<size_t>(maxfiguredata) + 1;
    out.figuredata.reserve(want);
  }
  out.figuredata.resize(have + room);
  return static_cast<uint32_t>(room);
}

// The words of a backquoted command, split at spaces.
std::vector<std::string> commandwords(const char* command) {
  std::vector<std::string> words;
  for (const char* p = command; *p;) {
    while (*p == ' ') ++p;
    const char* w = p;
    while (*p && *p != ' ') ++p;
    if (p > w) words.emplace_back(w, p);
  }
  return words;
}

// What a decompressing command reads: gzip files (and compress's .Z files,
// which gunzip reads too), or bzip2 files.
enum class packing { none, gzip, bzip2 };

// The file a decompressing command reads, and how it is packed; packing
// none when the command is not one of them.  gunzip, bunzip2 with -c, gzip
// and bzip2 with -d and -c, zcat and bzcat; options given together or
// apart, and exactly one file.
packing decompressedfile(const char* command, std::string* file) {
  std::vector<std::string> words = commandwords(command);
  if (words.size() < 2) return packing::none;
  const std::string& program = words[0];
  packing kind = program == "gzip" || program == "gunzip" || program == "zcat" ? packing::gzip
                 : program == "bzip2" || program == "bunzip2" || program == "bzcat"
                     ? packing::bzip2
                     : packing::none;
  if (kind == packing::none) return kind;
  bool tostdout = program == "zcat" || program == "bzcat";
  bool decompress = program != "gzip" && program != "bzip2";
  file->clear();
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() > 1 && w[0] == '-') {
      for (size_t k = 1; k < w.size(); ++k) {
        if (w[k] == 'c')
          tostdout = true;
        else if (w[k] == 'd')
          decompress = true;
        else if (w[k] != 'f' && w[k] != 'q' && w[k] != 'k')
          return packing::none;   // an option whose meaning we do not carry out
      }
    } else {
      if (!file->empty()) return packing::none;
      *file = w;
    }
  }
  if (!tostdout || !decompress || file->empty()) return packing::none;
  return kind;
}

// The whole of a bzip2 file (streams one after another, as bzip2 -c writes
// them) into out.figuredata; the fault, or null.
const char* bunzip2(bytesource& in) {
  out.figuredata.clear();
  bz_stream z{};
  if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) return "out of memory";
  std::vector<char> input(inflateblock);
  const char* fault = nullptr;
  bool ended = false, anything = false;
  for (;;) {
    if (z.avail_in == 0) {
      int32_t n = srcread(in, input.data(), inflateblock);
      if (n <= 0) break;
      z.next_in = input.data();
      z.avail_in = static_cast<unsigned>(n);
    }
    if (ended) {
      if (z.next_in[0] != 'B') break;   // what follows the last stream is ignored
      char* nextin = z.next_in;
      unsigned availin = z.avail_in;
      BZ2_bzDecompressEnd(&z);
      z = bz_stream{};
      if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) {
        out.figuredata.clear();
        return "out of memory";
      }
      z.next_in = nextin;
      z.avail_in = availin;
      ended = false;
    }
    anything = true;
    size_t have = out.figuredata.size();
    uint32_t room = growdata();
    z.next_out = reinterpret_cast<char*>(out.figuredata.data() + have);
    z.avail_out = room;
    int r = BZ2_bzDecompress(&z);
    out.figuredata.resize(have + room - z.avail_out);
    if (out.figuredata.size() > static_cast<size_t>(maxfiguredata)) {
      fault = toolarge;
      break;
    }
    if (r == BZ_STREAM_END) {
      ended = true;
    } else if (r != BZ_OK) {
      fault = "not in bzip2 format";
      break;
    }
  }
  if (!fault && (!anything || !ended)) fault = anything ? "unexpected end of file" : "empty file";
  BZ2_bzDecompressEnd(&z);
  if (fault) out.figuredata.clear();
  return fault;
}

// A file of the old compress program (".Z", magic 1F 9D), which gunzip
// reads too: LZW codes of 9 up to maxbits bits, low bit first, written in
// groups of eight codes, so that where the code width changes (or the
// table is cleared) the rest of the current group is skipped.  The whole
// file is at hand in `in` (its first two bytes read); the decoded bytes go
// to out.figuredata.  Returns the fault, or null.
const char* uncompress(const std::vector<uint8_t>& in) {
  if (in.size() < 3) return "unexpected end of file";
  int maxbits = in[2] & 0x1f;
  bool blockmode = (in[2] & 0x80) != 0;
  if (maxbits < 9 || maxbits > 16) return "not in compress format";
  const int32_t clear = 256, first = blockmode ? 257 : 256;
  const int32_t maxmaxcode = 1 << maxbits;
  std::vector<uint16_t> prefix(static_cast<size_t>(maxmaxcode));
  std::vector<uint8_t> suffix(static_cast<size_t>(maxmaxcode));
  for (int32_t c = 0; c < 256; ++c) suffix[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
  std::vector<uint8_t> stack;
  const uint8_t* codes = in.data() + 3;
  const uint64_t nbits = (static_cast<uint64_t>(in.size()) - 3) * 8;
  uint64_t pos = 0, groupstart = 0;
  int bits = 9;
  int32_t maxcode = (1 << bits) - 1, freeent = first, oldcode = -1;
  uint8_t finchar = 0;
  // The next group boundary of the current width, from where it began.
  auto skipgroup = [&] {
    uint64_t group = static_cast<uint64_t>(bits) * 8;
    uint64_t into = (pos - groupstart) % group;
    if (into) pos += group - into;
    groupstart = pos;
  };
  while (pos + static_cast<uint64_t>(bits) <= nbits) {
    if (freeent > maxcode && bits < maxbits) {
      skipgroup();
      ++bits;
      maxcode = bits == maxbits ? maxmaxcode : (1 << bits) - 1;
      continue;
    }
    uint64_t at = pos >> 3;
    uint32_t word = codes[at];
    if (at + 1 < nbits / 8) word |= static_cast<uint32_t>(codes[at + 1]) << 8;
    if (at + 2 < nbits / 8) word |= static_cast<uint32_t>(codes[at + 2]) << 16;
    int32_t code = static_cast<int32_t>((word >> (pos & 7)) & ((1u << bits) - 1));
    pos += static_cast<uint64_t>(bits);
    if (oldcode == -1) {
      if (code >= 256) return "corrupt input";
      finchar = static_cast<uint8_t>(code);
      oldcode = code;
      out.figuredata.push_back(finchar);
      continue;
    }
    if (code == clear && blockmode) {
      // The entry the next code makes is never used: 256 is the clear code.
      freeent = first - 1;
      skipgroup();
      bits = 9;
      maxcode = (1 << bits) - 1;
      continue;
    }
    int32_t incode = code;
    stack.clear();
    if (code >= freeent) {
      if (code > freeent) return "corrupt input";
      stack.push_back(finchar);
      code = oldcode;
    }
    while (code >= 256) {
      if (stack.size() >= static_cast<size_t>(maxmaxcode)) return "corrupt input";
      stack.push_back(suffix[static_cast<size_t>(code)]);
      code = prefix[static_cast<size_t>(code)];
    }
    finchar = suffix[static_cast<size_t>(code)];
    stack.push_back(finchar);
    if (out.figuredata.size() + stack.size() > static_cast<size_t>(maxfiguredata)) return toolarge;
    out.figuredata.insert(out.figuredata.end(), stack.rbegin(), stack.rend());
    if (freeent < maxmaxcode) {
      prefix[static_cast<size_t>(freeent)] = static_cast<uint16_t>(oldcode);
      suffix[static_cast<size_t>(freeent)] = finchar;
      ++freeent;
    }
    oldcode = incode;
  }
  return nullptr;
}

// The whole of a gzip file (members one after another, as gzip -c writes
// them) into out.figuredata; the text of the fault, or null.  A file of the
// compress program goes to uncompress.
const char* gunzip(bytesource& in) {
  out.figuredata.clear();
  uint8_t magic[2] = {};
  int32_t got = srcread(in, magic, 2);
  if (got == 2 && magic[0] == 0x1f && magic[1] == 0x9d) {
    std::vector<uint8_t> whole(magic, magic + 2);
    std::vector<uint8_t> block(inflateblock);
    int32_t n;
    while ((n = srcread(in, block.data(), inflateblock)) > 0) {
      if (whole.size() + static_cast<size_t>(n) > static_cast<size_t>(maxfiguredata))
        return toolarge;
      whole.insert(whole.end(), block.begin(), block.begin() + n);
    }
    const char* fault = uncompress(whole);
    if (fault) out.figuredata.clear();
    return fault;
  }
  if (!srcseek(in, 0)) return "cannot be read again";
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "out of memory";
  std::vector<uint8_t> input(inflateblock);
  const char* fault = nullptr;
  bool ended = false;     // the last member is complete
  bool anything = false;  // a member was begun
  for (;;) {
    if (z.avail_in == 0) {
      int32_t n = srcread(in, input.data(), inflateblock);
      if (n <= 0) break;
      z.next_in = input.data();
      z.avail_in = static_cast<uInt>(n);
    }
    if (ended) {
      // Another member follows only where its magic number does; anything
      // else after a complete member is ignored, as gzip does.
      if (z.next_in[0] != 0x1f) break;
      inflateReset(&z);
      ended = false;
    }
    anything = true;
    size_t have = out.figuredata.size();
    uint32_t room = growdata();
    z.next_out = out.figuredata.data() + have;
    z.avail_out = room;
    int r = inflate(&z, Z_NO_FLUSH);
    out.figuredata.resize(have + room - z.avail_out);
    if (out.figuredata.size() > static_cast<size_t>(maxfiguredata)) {
      fault = toolarge;
      break;
    }
    if (r == Z_STREAM_END) {
      ended = true;
    } else if (r != Z_OK && r != Z_BUF_ERROR) {
      fault = z.msg ? z.msg : "not in gzip format";
      break;
    }
  }
  if (!fault && (!anything || !ended)) fault = anything ? "unexpected end of file" : "empty file";
  inflateEnd(&z);
  if (fault) out.figuredata.clear();
  return fault;
}

// At a DOS EPS header (its magic number already read): the PostScript
// section into out.figuredata; false when it does not lie within the file.
bool dossection(bytesource& s) {
  s.ranout = false;
  uint32_t offset = srcle4(s);
  uint32_t length = srcle4(s);
  out.figuredata.clear();
  if (s.ranout || offset < static_cast<uint32_t>(dosheadersize) || length == 0 ||
      length > static_cast<uint32_t>(maxfiguredata))
    return false;
  if (!srcseek(s, offset)) return false;
  out.figuredata.resize(length);
  int32_t n = srcread(s, out.figuredata.data(), static_cast<int32_t>(length));
  if (n != static_cast<int32_t>(length)) {
    out.figuredata.clear();
    return false;
  }
  return true;
}

bool isdosheader(const uint8_t* p, size_t n) {
  return n >= 4 && std::memcmp(p, dosmagic, 4) == 0;
}

// The held bytes as the figure's source: after a DOS header in decompressed
// bytes, only its section.
bool openheld(bytesource& s, const char* name, bool warn) {
  if (isdosheader(out.figuredata.data(), out.figuredata.size())) {
    uint32_t offset = 0, length = 0;
    if (out.figuredata.size() >= 12) {
      const uint8_t* p = out.figuredata.data();
      offset = p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24;
      length = p[8] | p[9] << 8 | p[10] << 16 | static_cast<uint32_t>(p[11]) << 24;
    }
    if (offset < static_cast<uint32_t>(dosheadersize) || length == 0 ||
        offset > out.figuredata.size() || length > out.figuredata.size() - offset) {
      if (warn)
        messagef("Bad DOS EPS header in figure file %s: its PostScript lies outside the file; "
                 "continuing",
                 name);
      out.figuredata.clear();
      out.figurekey.clear();
      return false;
    }
    out.figuredata.erase(out.figuredata.begin(), out.figuredata.begin() + offset);
    out.figuredata.resize(length);
  }
  srcopenmemory(s, out.figuredata.data(), static_cast<int32_t>(out.figuredata.size()), name, srccontinue);
  return true;
}

}  // namespace

namespace {

// A file found already: its PostScript section when it is a DOS EPS file,
// else the whole of it.
bool openfound(bytesource& s, FILE* f, const char* name, bool warn) {
  std::string key = std::string("d:") + paths.foundname;
  srcopenfile(s, f, name, srccontinue);
  uint8_t head[4] = {};
  int32_t n = srcread(s, head, 4);
  if (!isdosheader(head, static_cast<size_t>(n))) {
    // The common case: the file itself, from its start.
    if (!srcseek(s, 0)) {
      srcclose(s);
      return false;
    }
    return true;
  }
  if (key != out.figurekey) {
    out.figurekey.clear();
    bool good = dossection(s);
    srcclose(s);
    if (!good) {
      if (warn)
        messagef("Bad DOS EPS header in figure file %s: its PostScript lies outside the file; "
                 "continuing",
                 name);
      return false;
    }
    out.figurekey = key;
    out.figurefault = nullptr;
  } else {
    srcclose(s);
  }
  srcopenmemory(s, out.figuredata.data(), static_cast<int32_t>(out.figuredata.size()), name, srccontinue);
  return true;
}

}  // namespace

bool openfigure(bytesource& s, const char* name, bool backquoted, bool warn) {
  // Under -R a file the document may not name is a figure not found (its
  // frame stays empty): the output pass says so, once for each name.
  auto refused = [warn](const char* file) {
    return warn ? !documentfile(file) : !documentname(file);
  };
  if (!backquoted) {
    if (refused(name)) return false;
    FILE* f = search(paths.figpath, name, "rb");
    if (!f) {
      if (warn) messagef("Couldn't find figure file %s; continuing", name);
      return false;
    }
    return openfound(s, f, name, warn);
  }
  std::string file;
  packing kind = decompressedfile(name, &file);
  if (kind == packing::none) {
    // Not a command carried out here: the name of a file along the header
    // path, as a backquoted name has always been taken, or else a command
    // that is never run.
    if (refused(name)) return false;
    FILE* f = search(paths.headerpath, name, "rb");
    if (!f) {
      if (warn) messagef("Figure command `%s` is not run; figure left empty", name);
      return false;
    }
    return openfound(s, f, name, warn);
  }
  if (refused(file.c_str())) return false;
  FILE* f = search(paths.figpath, file.c_str(), "rb");
  if (!f) {
    if (warn) messagef("Couldn't find figure file %s; continuing", file.c_str());
    return false;
  }
  // A figure that cannot be decompressed stays so: it is not tried again
  // on every page that includes it.
  std::string key = std::string(kind == packing::gzip ? "z:" : "b:") + paths.foundname;
  const char* fault;
  if (key == out.figurekey) {
    std::fclose(f);
    fault = out.figurefault;
  } else {
    out.figurekey.clear();
    srcopenfile(s, f, file.c_str(), srccontinue);
    fault = kind == packing::gzip ? gunzip(s) : bunzip2(s);
    srcclose(s);
    if (fault) std::vector<uint8_t>().swap(out.figuredata);   // the memory goes back
    out.figurekey = key;
    out.figurefault = fault;
  }
  if (fault) {
    if (warn && fault == toolarge)
      messagef("Figure file %s decompresses to more than %ld MiB; figure left empty",
               file.c_str(), static_cast<long>(maxfiguredata >> 20));
    else if (warn)
      messagef("Couldn't decompress figure file %s (%s); continuing", file.c_str(), fault);
    return false;
  }
  return openheld(s, name, warn);
}
