/*
 * Builds a TFM file in memory from a tfmdesc and optionally writes it to disk. maketfm first
 * reduces widths, heights and depths to tables of distinct values with an index per code, because
 * the header needs the table sizes before anything else is written. It then appends the header,
 * the character words and the tables in the fixed order that readers rely on.
 */
#include "tfmwriter.h"

#include <cstdio>

namespace {

// High byte first, keeping only the low 16 bits: 0x1234 becomes 12 34.
void put2(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void put4(std::vector<uint8_t>& out, uint32_t v) {
  put2(out, v >> 16);
  put2(out, v & 0xffff);
}

}  // namespace

namespace {

// The table of distinct values (entry 0 is 0, as the format wants) and each
// code's index into it.
std::vector<int32_t> valuetable(const std::vector<int32_t>& values, int n, std::vector<uint8_t>& index) {
  // For n = 4, the values {5, 0, 5, 7} give the table {0, 5, 7} and the indexes {1, 0, 1, 2}.
  // Codes beyond the end of values count as 0.
  std::vector<int32_t> table{0};
  index.assign(n, 0);
  for (int k = 0; k < n; k++) {
    int32_t w = k < int(values.size()) ? values[k] : 0;
    if (w == 0) continue;
    size_t i = 1;
    while (i < table.size() && table[i] != w) i++;
    if (i == table.size()) table.push_back(w);
    index[k] = uint8_t(i);
  }
  return table;
}

}  // namespace

std::vector<uint8_t> maketfm(const tfmdesc& desc) {
  int n = desc.ec >= desc.bc ? desc.ec - desc.bc + 1 : 0;
  std::vector<uint8_t> index, hindex, dindex;
  std::vector<int32_t> table = valuetable(desc.widths, n, index);
  std::vector<int32_t> heights = valuetable(desc.heights, n, hindex);
  std::vector<int32_t> depths = valuetable(desc.depths, n, dindex);
  const int lh = 2, nw = int(table.size()), nh = int(heights.size()), nd = int(depths.size()), ni = 1;
  const int np = desc.hasslant ? 1 : 0;
  // An empty font is written with bc = 1, ec = 0, as the format wants.
  int bc = n ? desc.bc : 1, ec = n ? desc.ec : 0;
  // The length is in four-byte words, the first 6 being the twelve halfwords below. Three codes of
  // one shared width, without heights, depths or slant, give 6 + 2 + 3 + 2 + 1 + 1 + 1 + 0 = 16
  // words, or 64 bytes. A change to what is written below must be matched here.
  int lf = 6 + lh + n + nw + nh + nd + ni + np;
  std::vector<uint8_t> out;
  put2(out, lf);
  put2(out, lh);
  put2(out, bc);
  put2(out, ec);
  put2(out, nw);
  put2(out, nh);
  put2(out, nd);
  put2(out, ni);
  put2(out, 0);  // nl
  put2(out, 0);  // nk
  put2(out, 0);  // ne
  put2(out, np);
  put4(out, desc.checksum);
  put4(out, uint32_t(desc.designsize));
  for (int k = 0; k < n; k++) {
    // Italic 0, no tag; an absent code has no height or depth either.
    bool absent = index[k] == 0;
    out.push_back(index[k]);
    // Height index in the upper four bits, depth index in the lower four: 2 and 3 give 0x23.
    out.push_back(absent ? 0 : uint8_t(hindex[k] << 4 | dindex[k]));
    out.push_back(0);
    out.push_back(0);
  }
  for (int32_t w : table) put4(out, uint32_t(w));
  for (int32_t h : heights) put4(out, uint32_t(h));
  for (int32_t d : depths) put4(out, uint32_t(d));
  put4(out, 0);  // italic[0]
  if (np) put4(out, uint32_t(desc.slant));
  return out;
}

bool writetfm(const std::string& path, const tfmdesc& desc) {
  std::vector<uint8_t> bytes = maketfm(desc);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write; an
  // error while flushing at close also gives false.
  return std::fclose(f) == 0 && ok;
}
