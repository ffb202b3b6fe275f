// Header files: the list without duplicates, the memory each is charged,
// and sending them in order.
#include <cstdlib>
#include <string>
#include <vector>

#include "base/paths.h"
#include "driver/driver.h"
#include "output/output.h"
#include "testutil.h"

namespace {

// Queues small header files and checks what they cost and how they come out. SetUp makes a fresh
// directory and points the header path at it, so a test writes its files with put, hands their
// names to queueheader and then reads drv.fontmem, drv.swmem, the error text or, after
// emitheaders, the output. A queued name stays on the list for the rest of the test, so a name can
// be charged just once.
class headerstest : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
    dir_ = maketempdir();
    paths.headerpath = dir_.c_str();
  }
  void put(const std::string& name, const std::string& bytes) { writefile(dir_ + "/" + name, bytes); }
  // The memory queueheader charges for a file with these bytes.
  int32_t charged(const std::string& bytes) {
    // A new name for each call, because queueheader returns false and charges nothing for a name
    // it already has.
    std::string name = "h" + std::to_string(n_++) + ".pro";
    put(name, bytes);
    // Starting from 0, the charge shows up as a negative number: a need of 2000 leaves -2000, and
    // the return negates it.
    drv.fontmem = 0;
    EXPECT_TRUE(queueheader(name.c_str()));
    return -drv.fontmem;
  }

 private:
  std::string dir_;
  int n_ = 0;
};

TEST_F(headerstest, NameListKeepsOrderAndRejectsExactDuplicates) {
  namelist l;
  EXPECT_TRUE(addname("b", &l));
  EXPECT_TRUE(addname("a", &l));
  EXPECT_FALSE(addname("b", &l));
  EXPECT_TRUE(addname("B", &l));
  namenode* c = l.head;
  std::vector<std::string> names;
  while (const char* n = nextname(&c)) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "B"}));
  // At the end of the list the cursor can be passed again and still gives null.
  EXPECT_EQ(nextname(&c), nullptr);
  EXPECT_EQ(nextname(nullptr), nullptr);
}

TEST_F(headerstest, MemoryNeedFromVMusageOrFileLength) {
  std::string pad(1000, ' ');
  // The comment takes 15 bytes with its line end, so it ends exactly at byte 1024 and is still
  // ignored; the one behind pad, starting at byte 1000, is accepted.
  std::string late(1024 - 15, 'x');  // the comment starts 15 bytes before 1024
  std::string big(3000, 'y');
  // need -1: the file's length is charged.
  struct {
    std::string bytes;
    int32_t need;
  } cases[] = {
      {"%!\n%%VMusage: 1000 2000\n", 2000},
      {pad + "%%VMusage: 1 77\n" + pad, 77},
      {"%%VMusage: 1000 -5  more text\n", 35000},
      {"%%VMusage: lots\n%%VMusage: 1 2\n", -1},  // the first comment decides
      {"%%VMusage: 12\n......................", -1},  // one number is not enough
      {late + "%%VMusage: 1 2\n", -1},                 // too close to byte 1024
      {big, -1},
      {"%%VMusage: 1 -1 is the same as none\n", -1},
      {"", -1},
  };
  for (auto& c : cases) {
    // A need of -1 stands for the length, so the empty file is charged 0.
    int32_t need = c.need == -1 ? static_cast<int32_t>(c.bytes.size()) : c.need;
    EXPECT_EQ(charged(c.bytes), need) << c.bytes.substr(0, 40);
  }
}

TEST_F(headerstest, ChargesFontmemAndSwmemOnceAndTracesWithDebug16) {
  put("t.pro", "%%VMusage: 1 500\n....................");
  put("T.pro", "0123456789");
  drv.debugmask = 16;
  drv.fontmem = 0;
  drv.swmem = 180000;
  EXPECT_TRUE(queueheader("t.pro"));
  EXPECT_EQ(drv.fontmem, -500);
  EXPECT_EQ(drv.swmem, 180000);  // before planning only fontmem goes down
  EXPECT_FALSE(queueheader("t.pro"));
  EXPECT_EQ(drv.fontmem, -500);
  // With fontmem at 10000 instead of 0 the 10 bytes of T.pro come off both counters.
  drv.fontmem = 10000;
  EXPECT_TRUE(queueheader("T.pro"));
  EXPECT_EQ(drv.fontmem, 9990);
  EXPECT_EQ(drv.swmem, 179990);
  EXPECT_EQ(errtext(), "Adding header file \"t.pro\" 500\nAdding header file \"T.pro\" 10\n");
}

TEST_F(headerstest, MissingHeaderIsFatalWhenQueued) {
  EXPECT_EQ(exitstatus([] { queueheader("nope.pro"); }), 1);
  EXPECT_NE(errtext().find("zarvo: ! Couldn't find header file nope.pro (along "), std::string::npos);
}

TEST_F(headerstest, HeadersAreSentOnceInOrderOfAddition) {
  put("b.pro", "B\n");
  put("a.pro", "A\n");
  captureoutput();
  drv.silent = true;
  queueheader("b.pro");
  queueheader("a.pro");
  queueheader("b.pro");
  // Set only after queueing, so that the error text holds the "Sending" lines without the "Adding"
  // ones.
  drv.debugmask = 16;
  emitheaders();
  EXPECT_EQ(output(),
            "%%BeginProcSet: b.pro\nB\n%%EndProcSet\n%%BeginProcSet: a.pro\nA\n%%EndProcSet\n");
  EXPECT_EQ(errtext(), "Sending header file \"b.pro\"\nSending header file \"a.pro\"\n");
}

}  // namespace
