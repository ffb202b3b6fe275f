// Faults from outside: files that vanish between the planning and the
// output, a DVI file that is a pipe, a console whose input is closed, a real
// DVI file cut short at thousands of places, a font program cut at each of
// its segment boundaries.  Each ends with the program's own message (and,
// where it is fatal, status 1), never a crash or a hang.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "dvibuilder.h"
#include "gsrender.h"
#include "testutil.h"

namespace {

const std::string samplefonts = ZARVO_SOURCE_DIR "/sample/fonts";

// Runs the whole program in this process; returns its exit status.
class faults : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    // One directory for the whole test, restarts included.
    if (dir.empty()) dir = maketempdir();
    setenv("ZARVOHEADERS", (std::string(ZARVO_SOURCE_DIR "/headers;") + dir).c_str(), 1);
    setenv("TEXINPUTS", dir.c_str(), 1);
    setenv("TEXCONFIG", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("TEXFONTS", (samplefonts + "/tfm").c_str(), 1);
    setenv("TEXPKS", (samplefonts + "/pk/%ddpi/%f.%p").c_str(), 1);
    unsetenv("PRINTER");
  }
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "zarvo");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = -1;
    try {
      status = zarvomain(static_cast<int>(args.size()), argv.data());
    } catch (const zarvoexit& e) {
      status = e.status;
    }
    return status;
  }
  // A one-page document in the sample's font with these specials.
  std::string document(const std::vector<std::string>& specials) {
    dvibuilder d;
    d.pre();
    d.fntdef(0, 0, 10 << 16, 10 << 16, "rm-lmr10");
    d.bop(1);
    d.fnt(0);
    d.setchar('A');
    for (const std::string& s : specials) d.special(s);
    d.eop();
    std::string name = dir + "/doc.dvi";
    EXPECT_TRUE(d.save(name));
    return name;
  }
  std::string dir;
};

std::string vanishing;
void removevanishing() { unlink(vanishing.c_str()); }

TEST_F(faults, headerorfigurevanishingbeforetheoutput) {
  const std::string box = "%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 0 0 72 72\n0 0 72 72 rectfill\n";
  drv.planhook = removevanishing;

  // A header is charged while planning and copied at the output: gone by
  // then, the run ends, as when it is not found at all.
  writefile(dir + "/gone.pro", "% header\n");
  vanishing = dir + "/gone.pro";
  std::string doc = document({"header=gone.pro"});
  drv.planhook = removevanishing;
  EXPECT_EQ(run({"-q", "-o", dir + "/out.ps", doc}), 1);
  EXPECT_NE(errtext().find("zarvo: ! Couldn't find header file gone.pro ("), std::string::npos)
      << errtext();

  // A figure's comments are read while planning; gone at the output, its
  // frame stays empty and the run goes on.
  restart();
  writefile(dir + "/gone.eps", box);
  vanishing = dir + "/gone.eps";
  doc = document({"psfile=gone.eps"});
  drv.planhook = removevanishing;
  EXPECT_EQ(run({"-q", "-o", dir + "/out.ps", doc}), 0);
  EXPECT_NE(errtext().find("zarvo: Couldn't find figure file gone.eps"),
            std::string::npos)
      << errtext();
  if (havegs()) {
    gsresult g = gsrender({dir + "/out.ps"}, 36);
    EXPECT_FALSE(g.errors) << g.log;
  }
}

// A DVI file is read twice (planning, output) and must be seekable: from a
// pipe on standard input, or a named pipe with no writer, the run ends at
// once with the message.
TEST_F(faults, dvifilethatisapipe) {
  document({});
  std::string env = "cd '" + dir + "' && TEXFONTS='" + samplefonts + "/tfm' ";
  ASSERT_EQ(runshell("mkfifo '" + dir + "/fifo.dvi'").status, 0);
  for (const std::string& command :
       {env + "cat doc.dvi | " ZARVO_BINARY " -q -f > out.ps",
        env + "timeout 20 " ZARVO_BINARY " -q -o out.ps fifo.dvi"}) {
    SCOPED_TRACE(command);
    runresult r = runshell(command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "zarvo: ! DVI file must not be a pipe.\n");
  }
}

// Standard input closed: neither prompt finds an answer, so the run goes on
// as after an empty one; the program's files must not stand in for the
// console.  Here the DVI file holds "y" where the console's descriptor
// would read on if the DVI file were opened on it.
TEST_F(faults, standardinputclosedatthetwoprompts) {
  std::string env = "cd '" + dir + "' && TEXFONTS='" + samplefonts + "/tfm' TEXPKS=none/%f.%p " +
                    "TEXCONFIG=. ZARVOHEADERS='" ZARVO_SOURCE_DIR "/headers' ";
  runresult usage = runshell(env + ZARVO_BINARY " <&-");
  EXPECT_EQ(usage.status, 0);
  EXPECT_NE(usage.out.find("Options: "), std::string::npos);
  EXPECT_NE(usage.out.find("Usage: zarvo [options] filename[.dvi]"), std::string::npos);

  // Page 1 ends within the first 64 KiB, which the planning reads; page 2
  // (not selected) is a special of "y" across the 64 KiB mark.
  dvibuilder d;
  d.pre();
  d.fntdef(0, 0, 10 << 16, 10 << 16, "rm-lmr10");
  d.bop(1);
  d.fnt(0);
  d.setchar('A');
  d.eop();
  d.bop(2);
  while (d.pos() + 10005 < 65000) d.special(std::string(10000, ' '));
  d.special(std::string(20000, 'y'));
  d.eop();
  ASSERT_TRUE(d.save(dir + "/y.dvi"));
  runresult r = runshell(env + ZARVO_BINARY " -q -l 1 -pj=job -o out.ps y.dvi <&-");
  EXPECT_NE(r.out.find("Exit to make missing fonts now (y/n)? "), std::string::npos);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(readfile(dir + "/out.ps").find("%%EOF"), std::string::npos);
}

// The offsets at which a file of n bytes is cut: every one of its first and
// last 4 KiB and 200 between, in descending order (the file is cut in place).
std::vector<size_t> cuts(size_t n) {
  std::vector<size_t> at;
  for (size_t k = 0; k < 4096 && k < n; ++k) at.push_back(n - 1 - k);
  if (n > 8192)
    for (int k = 200; k >= 1; --k) at.push_back(4096 + (n - 8192) * k / 201);
  for (size_t k = 4096; k-- > 0;)
    if (k < n - 4096) at.push_back(k);
  return at;
}

TEST_F(faults, realdvifilecutshortanywhere) {
  REQUIRE_SHARED();
  std::string good = readfile(shareddir() + "/realtex/dvi/standards.dvi");
  ASSERT_GT(good.size(), 16384u);
  // The postamble: post_post's pointer, before the id byte and the 223s.
  size_t end = good.size();
  while (end > 0 && static_cast<uint8_t>(good[end - 1]) == 223) --end;
  ASSERT_GE(end, 6u);
  size_t post = 0;
  for (int i = 0; i < 4; ++i) post = post << 8 | static_cast<uint8_t>(good[end - 5 + i]);
  ASSERT_EQ(static_cast<uint8_t>(good[post]), 248);

  std::string name = dir + "/cut.dvi";
  writefile(name, good);
  int runs = 0;
  for (size_t n : cuts(good.size())) {
    SCOPED_TRACE("cut at " + std::to_string(n));
    ASSERT_EQ(truncate(name.c_str(), static_cast<off_t>(n)), 0);
    restart();
    setenv("TEXFONTS", (shareddir() + "/realtex/tfm").c_str(), 1);
    setenv("TEXPKS", (dir + "/none/%f.%p").c_str(), 1);
    int status = run({"-q", "-o", "/dev/null", name});
    // The file is read from the front: all its pages are there as long as
    // the postamble's first byte is, and nothing after it is read.
    std::string err = errtext();
    if (n > post) {
      ASSERT_EQ(status, 0) << err;
    } else {
      ASSERT_EQ(status, 1);
      size_t last = err.rfind("zarvo: ");
      ASSERT_NE(last, std::string::npos);
      ASSERT_EQ(err.substr(last), "zarvo: ! unexpected eof on DVI file\n");
    }
    ++runs;
  }
  EXPECT_EQ(runs, 4096 + 200 + 4096);
}

// The segments of a Type 1 font file in the MS-DOS format, as the offsets
// of their six-byte headers; the last is the end segment's.
std::vector<size_t> segmentheaders(const std::string& pfb) {
  std::vector<size_t> at;
  for (size_t p = 0; p + 2 <= pfb.size() && static_cast<uint8_t>(pfb[p]) == 128;) {
    at.push_back(p);
    if (pfb[p + 1] == 3 || p + 6 > pfb.size()) break;
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<uint8_t>(pfb[p + 2 + i]);
    p += 6 + n;
  }
  return at;
}

TEST_F(faults, fontprogramcutateverysegmentboundary) {
  REQUIRE_SHARED();
  std::string pfb = readfile(shareddir() + "/realtex/type1/lmsy10.pfb");
  std::vector<size_t> headers = segmentheaders(pfb);
  ASSERT_GE(headers.size(), 4u);   // text, binary, text, end
  ASSERT_EQ(headers.back() + 2, pfb.size());
  std::string doc = document({});

  // The whole file first: no warning.
  std::vector<std::pair<size_t, bool>> cases = {{pfb.size(), false}};
  for (size_t h : headers)
    for (size_t k : {0, 1, 2, 4, 6})
      if (h + k > 0 && h + k < pfb.size()) cases.push_back({h + k, true});
  for (const auto& [n, cutshort] : cases) {
    SCOPED_TRACE("cut at " + std::to_string(n));
    restart();
    writefile(dir + "/cut.pfb", pfb.substr(0, n));
    EXPECT_EQ(run({"-q", "-h", "cut.pfb", "-o", dir + "/out.ps", doc}), 0);
    std::string warning = "zarvo: premature EOF in MS-DOS font file\n";
    EXPECT_EQ(errtext(), cutshort ? warning : "");
    // The copy is framed, and the document goes on after it.
    std::string out = readfile(dir + "/out.ps");
    size_t begin = out.find("%%BeginProcSet: cut.pfb\n");
    ASSERT_NE(begin, std::string::npos);
    size_t endset = out.find("\n%%EndProcSet\n", begin);
    ASSERT_NE(endset, std::string::npos);
    EXPECT_NE(out.find("%%EOF", endset), std::string::npos);
  }
}

}  // namespace
