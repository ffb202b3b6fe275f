// Documents past 32767 pages: every page is written, and the page total and
// the page ordinals of the structuring comments and of "bop" stay right,
// also with sections (-S) and collated copies (-C).
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "testutil.h"

namespace {

// A document of `pages` pages numbered 1, 2, ..., one small rule each.
std::string makedocument(const std::string& dir, int32_t pages) {
  dvibuilder d;
  d.pre();
  for (int32_t k = 1; k <= pages; ++k) {
    d.bop(k);
    d.putrule(65536, 65536);
    d.eop();
  }
  std::string path = dir + "/big.dvi";
  d.save(path);
  return path;
}

// What the output says about its pages.
struct pagesseen {
  long total = -1;                 // from "%%Pages:"
  std::vector<long> pagenumbers;   // count0 of every "%%Page:" or "%ZARVOSectionPage:" line
  std::vector<long> ordinals;      // the second number of "%%Page:"
  std::vector<long> bopnumbers;    // "count0 ordinal bop": count0
  std::vector<long> bopordinals;   //                       ordinal
};

pagesseen readpages(const std::string& ps) {
  pagesseen s;
  size_t at = 0;
  while (at < ps.size()) {
    size_t end = ps.find('\n', at);
    if (end == std::string::npos) end = ps.size();
    std::string line = ps.substr(at, end - at);
    at = end + 1;
    long a = 0, b = 0;
    if (line.rfind("%%Pages: ", 0) == 0) {
      s.total = std::stol(line.substr(9));
    } else if (std::sscanf(line.c_str(), "%%%%Page: %ld %ld", &a, &b) == 2) {
      s.pagenumbers.push_back(a);
      s.ordinals.push_back(b);
    } else if (std::sscanf(line.c_str(), "%%ZARVOSectionPage: %ld", &a) == 1) {
      s.pagenumbers.push_back(a);
    } else if (line.size() > 4 && line.find(" bop") != std::string::npos &&
               std::sscanf(line.c_str(), "%ld %ld bop", &a, &b) == 2) {
      s.bopnumbers.push_back(a);
      s.bopordinals.push_back(b);
    }
  }
  return s;
}

struct countcase {
  const char* name;
  int32_t pages;                 // in the document
  std::vector<std::string> options;
  int32_t copies;                // the document comes out this many times
  bool sections;                 // written as several sections
};

TEST(pagecount, DocumentsBeyond32767PagesKeepEveryPageAndItsOrdinal) {
  std::string dir = maketempdir();
  std::string big = makedocument(dir, 33000);
  std::string small = dir + "/small";
  ASSERT_EQ(runshell("mkdir '" + small + "'").status, 0);
  std::string eight = makedocument(small, 8);
  const countcase cases[] = {
      {"33000 pages", 33000, {}, 1, false},
      {"33000 pages in sections of 20000", 33000, {"-S", "20000"}, 1, true},
      {"33000 pages twice", 33000, {"-C", "2"}, 2, false},
      {"8 pages 4100 times", 8, {"-C", "4100"}, 4100, false},
  };
  for (const countcase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-q", "-o", "out.ps"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.pages == 8 ? eight : big);
    runresult r = runzarvo(args, dir, {"ZARVOHEADERS=" ZARVO_SOURCE_DIR "/headers",
                                       "TEXCONFIG=" + dir, "HOME=" + dir, "PRINTER="});
    ASSERT_EQ(r.status, 0) << r.err;
    pagesseen s = readpages(readfile(dir + "/out.ps"));
    long total = long{c.pages} * c.copies;
    EXPECT_EQ(s.total, total);
    // Every page, in order, numbered as in the document, with ordinals
    // counting from 1 (0 in the call of "bop") across the copies.
    ASSERT_EQ(s.pagenumbers.size(), static_cast<size_t>(total));
    ASSERT_EQ(s.bopnumbers.size(), static_cast<size_t>(total));
    if (!c.sections) {
      ASSERT_EQ(s.ordinals.size(), static_cast<size_t>(total));
    }
    long wrong = 0;
    for (long i = 0; i < total; ++i) {
      long page = i % c.pages + 1;
      if (s.pagenumbers[i] != page || s.bopnumbers[i] != page || s.bopordinals[i] != i ||
          (!c.sections && s.ordinals[i] != i + 1)) {
        if (wrong++ < 3) {
          ADD_FAILURE() << "page " << i + 1 << ": " << s.pagenumbers[i] << " "
                        << (c.sections ? 0 : s.ordinals[i]) << ", " << s.bopnumbers[i] << " "
                        << s.bopordinals[i] << " bop";
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
