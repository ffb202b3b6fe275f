// Messages, guarded memory, the string pool, the progress column and small
// shared services.  Nothing here knows the subsystems above it, with one
// call on purpose: a fatal message closes the open document through the
// main sequence's closedocument.
#include "base/base.h"

#include "base/arith.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

driverstate drv;

const char* const banner = "This is zarvo 5.495\n";
const char* const version = "5.495";

namespace {
// Every block handed out, so that a reset can give them back.  The blocks
// live until the process ends, and so does the list: it is never destroyed,
// so that no block is lost before the end even where only a destroyed
// container held it (a colour record, say).
std::vector<void*>& blocklist() {
  static auto* list = new std::vector<void*>;
  return *list;
}
}

void resetdriver() {
  auto& blocks = blocklist();
  for (void* b : blocks) std::free(b);
  blocks.clear();
  drv = driverstate{};
}

void endrun(int status) {
  std::fflush(drv.err);
  if (drv.exithook) drv.exithook(status);
  std::exit(status);
}

void message(const char* text) {
  std::fprintf(drv.err, "%s: %s\n", drv.progname, text);
  if (text[0] == '!') {
    if (drv.outfile) closedocument();
    endrun(1);
  }
}

namespace {
// A message of at most 1023 characters from a printf format.
void vmessage(const char* format, va_list ap) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, ap);
  message(text);
}
}  // namespace

void messagef(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vmessage(format, ap);
  va_end(ap);
}

void fatal(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vmessage(format, ap);
  va_end(ap);
  // Only a text without its "!" gets here; it still ends the run.
  if (drv.outfile) closedocument();
  endrun(1);
}

void progressroom(int32_t width) {
  if (drv.silent) return;
  if (drv.errcolumn + width > progresswrap) {
    std::fputc('\n', drv.err);
    drv.errcolumn = 0;
  }
}

void progress(int32_t columns, const char* format, ...) {
  if (drv.silent) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(drv.err, format, ap);
  va_end(ap);
  std::fflush(drv.err);
  drv.errcolumn = narrow16(drv.errcolumn + columns);
}

namespace {
void* allocate(int32_t charged, size_t real) {
  // The total is a report only; it stops at its largest value.
  drv.allocated = charged > INT32_MAX - drv.allocated ? INT32_MAX : drv.allocated + charged;
  if (drv.debugmask & 128) std::fprintf(drv.err, "Alloc %ld\n", static_cast<long>(charged));
  size_t n = real > static_cast<size_t>(charged) ? real : static_cast<size_t>(charged);
  void* p = std::calloc(1, n ? n : 1);
  if (!p) message("! no memory");
  blocklist().push_back(p);
  return p;
}
}  // namespace

void* getmemas(int32_t charged, size_t real) {
  if (charged > maxblock) message("! can't allocate more than 64K!");
  return allocate(charged, real);
}

void* getlongmem(int32_t size) {
  if (size > maxlongblock) message("! can't allocate more than 64K!");
  return allocate(size, size > 0 ? size : 0);
}

void releasemem(void* block) {
  if (!block) return;
  auto& blocks = blocklist();
  for (size_t i = blocks.size(); i-- > 0;) {
    if (blocks[i] == block) {
      blocks[i] = blocks.back();
      blocks.pop_back();
      std::free(block);
      return;
    }
  }
}

size_t heldblocks() { return blocklist().size(); }

void* getmem(int32_t size) { return getmemas(size, size > 0 ? size : 0); }

void makepool() {
  drv.strpool = static_cast<char*>(getmem(strpoolsize));
  drv.poolblock = drv.strpool;
  drv.poolnext = drv.strpool;
  drv.poollimit = drv.strpool + strpoolsize - strpoolreserve;
  drv.poolblocks = 1;
  *drv.poolnext++ = 0;
  drv.dviname = drv.strpool;
}

namespace {
// A new current block with room for n bytes below its limit.  The blocks
// are not linked to each other: each lives, like every block of getmem,
// until the end of the run.
void chainpoolblock(int32_t n) {
  int64_t size = static_cast<int64_t>(n) + strpoolreserve + 1;
  if (size < strpoolsize) size = strpoolsize;
  auto* block = static_cast<char*>(allocate(static_cast<int32_t>(size), static_cast<size_t>(size)));
  drv.poolblock = block;
  drv.poolnext = block;
  drv.poollimit = block + size - strpoolreserve;
  drv.poolblocks++;
}
}  // namespace

void poolroom(int64_t n, const char* toolong) {
  if (n < 0 || n > maxpoolstring) message(toolong);
  if (n >= drv.poollimit - drv.poolnext) chainpoolblock(static_cast<int32_t>(n));
}

void poolcheck(int32_t n) { poolroom(n, "! out of string space"); }

char* poolextend(char* s, int32_t n) {
  int32_t have = static_cast<int32_t>(drv.poolnext - s);   // s with its terminator
  if (have > maxpoolstring - n) message("! out of string space");
  if (n < drv.poollimit - drv.poolnext) {
    drv.poolnext += n;
    return s;
  }
  char* old = s;
  chainpoolblock(have + n);
  std::memcpy(drv.poolnext, old, static_cast<size_t>(have));
  s = drv.poolnext;
  drv.poolnext += have + n;
  return s;
}

void poolgiveback(char* mark) {
  if (mark >= drv.poolblock && mark <= drv.poolnext) drv.poolnext = mark;
}

char* poolstring(const char* text) {
  if (!text) return nullptr;
  size_t len = std::strlen(text);
  if (len >= static_cast<size_t>(maxpoolstring)) message("! out of string space");
  int32_t n = static_cast<int32_t>(len) + 1;
  poolcheck(n);
  char* p = drv.poolnext;
  // The text may lie in the pool's own free part (a special's text).
  std::memmove(p, text, static_cast<size_t>(n));
  drv.poolnext += n;
  return p;
}

void* reverselist(void* head) {
  // The link is the first field of every element.
  void* prev = nullptr;
  while (head) {
    void* next = *static_cast<void**>(head);
    *static_cast<void**>(head) = prev;
    prev = head;
    head = next;
  }
  return prev;
}

int nocommand(const char* command) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "Windows can't do system(\"%.*s\");",
                static_cast<int>(sizeof buf) - 29, command);
  message(buf);
  return 1;
}
