// Byte sources: a file through its buffer (refills, seeks inside and
// outside the buffer, a start in the middle of a file), bytes in memory,
// reads past the end with a fatal or a going-on failure routine, blocks,
// skips and text lines.
#include <cstdio>
#include <string>
#include <vector>

#include "base/base.h"
#include "base/bytesource.h"
#include "testutil.h"

namespace {

class bytesourcetest : public zarvotest {
 protected:
  void TearDown() override {
    srcfree(s);
    zarvotest::TearDown();
  }
  // A file of n bytes, byte i being i * 7 mod 251, opened as the source.
  void file(int32_t n, long startat = 0) {
    std::string bytes;
    for (int32_t i = 0; i < n; ++i) bytes += static_cast<char>(pattern(i));
    std::string path = maketempdir() + "/data";
    writefile(path, bytes);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, startat, SEEK_SET);
    srcopenfile(s, f, "data", fatalend);
  }
  static uint8_t pattern(int64_t i) { return static_cast<uint8_t>(i * 7 % 251); }
  [[noreturn]] static void fatalend(bytesource& source) {
    fatal("! Bad test file %s: unexpected end", source.name);
  }
  bytesource s;
};

TEST_F(bytesourcetest, FileReadsCrossBufferRefillsAndSeek) {
  const int32_t n = 3 * srcbuffersize + 100;
  file(n);
  // Multi-byte reads straddling the end of the first buffer.
  ASSERT_TRUE(srcseek(s, srcbuffersize - 2));
  uint32_t want = uint32_t(pattern(srcbuffersize - 2)) << 24 | uint32_t(pattern(srcbuffersize - 1)) << 16 |
                  uint32_t(pattern(srcbuffersize)) << 8 | pattern(srcbuffersize + 1);
  EXPECT_EQ(srcu4(s), want);
  EXPECT_EQ(srctell(s), srcbuffersize + 2);
  // Back into the previous buffer (a seek of the file), then forward
  // within the buffer just read.
  ASSERT_TRUE(srcseek(s, 10));
  EXPECT_EQ(srcu1(s), pattern(10));
  ASSERT_TRUE(srcseek(s, 1000));
  EXPECT_EQ(srcu2(s), uint32_t(pattern(1000)) << 8 | pattern(1001));
  // A skip over two buffers lands on the right byte.
  srcskip(s, 2 * srcbuffersize);
  EXPECT_EQ(srctell(s), 1002 + 2 * srcbuffersize);
  EXPECT_EQ(srcu1(s), pattern(1002 + 2 * srcbuffersize));
  // A block crossing a refill, and a short read at the end.
  ASSERT_TRUE(srcseek(s, n - 150));
  std::vector<uint8_t> block(200);
  EXPECT_EQ(srcread(s, block.data(), 200), 150);
  for (int i = 0; i < 150; ++i) ASSERT_EQ(block[i], pattern(n - 150 + i)) << i;
  EXPECT_TRUE(srceof(s));
  EXPECT_FALSE(s.ranout);
  EXPECT_EQ(errtext(), "");
}

TEST_F(bytesourcetest, FileOpenedInTheMiddleCountsFromTheFileStart) {
  // A font library's font: the source starts where the file stands.
  file(5000, 4000);
  EXPECT_EQ(srctell(s), 4000);
  EXPECT_EQ(srcu1(s), pattern(4000));
  ASSERT_TRUE(srcseek(s, 4000));
  EXPECT_EQ(srcu1(s), pattern(4000));
  ASSERT_TRUE(srcseek(s, 3));
  EXPECT_EQ(srcu1(s), pattern(3));
  EXPECT_FALSE(srcseek(s, -1));
}

TEST_F(bytesourcetest, ReadsPastTheEndCallTheReadersRoutine) {
  file(3);
  EXPECT_EQ(srcu2(s), uint32_t(pattern(0)) << 8 | pattern(1));
  // The fatal routine names the file; nothing is read past the data.
  EXPECT_EQ(exitstatus([&] { srcu2(s); }), 1);
  EXPECT_EQ(errtext(), "zarvo: ! Bad test file data: unexpected end\n");
  EXPECT_TRUE(s.ranout);
}

TEST_F(bytesourcetest, MemoryReadsAreBoundedAndGoOnWithZeros) {
  const uint8_t bytes[] = {0xff, 0xfe, 0x80, 0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xaa};
  srcopenmemory(s, bytes, sizeof bytes, "image", srccontinue);
  EXPECT_EQ(srcs1(s), -1);
  EXPECT_EQ(srcs1(s), -2);
  EXPECT_EQ(srcs2(s), -32767);
  EXPECT_EQ(srcle2(s), 0x1234u);
  EXPECT_EQ(srcle4(s), 0x12345678u);
  EXPECT_FALSE(s.ranout);
  // Three bytes short: the missing bytes read as zeros, and the reader
  // learns of it from ranout.
  EXPECT_EQ(srcu4(s), 0xaa000000u);
  EXPECT_TRUE(s.ranout);
  EXPECT_EQ(srcu1(s), 0u);
  // Seeks stay inside the bytes in memory.
  EXPECT_TRUE(srcseek(s, 2));
  EXPECT_EQ(srcs3(s), static_cast<int32_t>(0xff800134u));
  EXPECT_FALSE(srcseek(s, sizeof bytes + 1));
  // A block past the end is zero-filled.
  s.ranout = false;
  ASSERT_TRUE(srcseek(s, 9));
  uint8_t block[4] = {9, 9, 9, 9};
  srcblock(s, block, 4);
  EXPECT_EQ(std::vector<uint8_t>(block, block + 4), (std::vector<uint8_t>{0x12, 0xaa, 0, 0}));
  EXPECT_TRUE(s.ranout);
  EXPECT_EQ(errtext(), "");
}

TEST_F(bytesourcetest, LinesAreReadAsFgetsReadsThem) {
  // A line that does not fit is split at size - 1; the line end stays with
  // its line; the last line may lack one.  One line straddles a refill.
  std::string text = "ab\n" + std::string(9, 'x') + "\n\nlast";
  std::string filler(srcbuffersize - 2, 'f');
  std::string path = maketempdir() + "/text";
  writefile(path, text + "\n" + filler + "yz\nend");
  srcopenfile(s, std::fopen(path.c_str(), "r"), "text", srccontinue);
  char buf[5];
  std::vector<std::string> lines;
  for (int i = 0; i < 9; ++i) {
    int32_t n = srcline(s, buf, sizeof buf);
    lines.push_back(std::to_string(n) + ":" + buf);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"3:ab\n", "4:xxxx", "4:xxxx", "2:x\n", "1:\n",
                                             "4:last", "1:\n", "4:ffff", "4:ffff"}));
  char big[srcbuffersize];
  EXPECT_EQ(srcline(s, big, sizeof big), static_cast<int32_t>(filler.size()) - 8 + 3);
  EXPECT_EQ(std::string(big).substr(filler.size() - 8), "yz\n");
  EXPECT_EQ(srcline(s, big, sizeof big), 3);
  EXPECT_STREQ(big, "end");
  EXPECT_EQ(srcline(s, big, sizeof big), 0);
  EXPECT_STREQ(big, "");
}

}  // namespace
