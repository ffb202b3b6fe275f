// Messages, guarded memory, the string pool, the progress column and small
// shared services.  Nothing here knows the subsystems above the driver: a
// fatal message closes the open document through the main sequence's
// closedocument.
#include "driver/driver.h"

#include "driver/arith.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

driverstate drv;

const char* const banner = "This is zarvo 5.495\n";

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
  drv.allocated += charged;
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
  drv.poolnext = drv.strpool;
  drv.poollimit = drv.strpool + strpoolsize - strpoolreserve;
  *drv.poolnext++ = 0;
  drv.dviname = drv.strpool;
}

void poolcheck(int32_t n) {
  if (n >= drv.poollimit - drv.poolnext) message("! out of string space");
}

char* poolstring(const char* text) {
  if (!text) return nullptr;
  int32_t n = static_cast<int32_t>(std::strlen(text)) + 1;
  poolcheck(n);
  char* p = drv.poolnext;
  std::memcpy(p, text, n);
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
