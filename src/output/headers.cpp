// Header files: the list of prologues without duplicates, the printer
// memory each one is charged, and sending them into the output.
#include <cstdlib>
#include <cstring>

#include "base/arith.h"
#include "base/base.h"
#include "base/paths.h"
#include "fonts/type1.h"
#include "output/output.h"

bool addname(const char* name, namelist* list) {
  for (namenode* p = list->head; p; p = p->next)
    if (std::strcmp(p->name, name) == 0) return false;
  int32_t len = static_cast<int32_t>(std::strlen(name));
  auto* node = static_cast<namenode*>(getmem(static_cast<int32_t>(sizeof(namenode)) + len));
  node->next = nullptr;
  std::memcpy(node->name, name, len + 1);
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  return true;
}

const char* nextname(namenode** cursor) {
  if (!cursor || !*cursor) return nullptr;
  const char* name = (*cursor)->name;
  *cursor = (*cursor)->next;
  return name;
}

namespace {

constexpr int vmscanbytes = 1024;

// Reads "%d %ld" the way the C library would, but without its undefined
// behaviour on numbers out of range: values keep their low 32 bits.
bool readtwonumbers(const char* s, int32_t* second) {
  char* end;
  std::strtol(s, &end, 10);
  if (end == s) return false;
  s = end;
  long b = std::strtol(s, &end, 10);
  if (end == s) return false;
  *second = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(b)));
  return true;
}

// The memory a header needs: its "%%VMusage:" comment in the first 1024
// bytes, else the length of the file.
int32_t headermemory(bytesource& s) {
  char buf[vmscanbytes + 1];
  int32_t n = srcread(s, buf, vmscanbytes);
  buf[n] = 0;
  int32_t need = -1;
  for (int32_t i = 0; i < n - 20; i++) {
    if (buf[i] == '%' && std::memcmp(buf + i, "%%VMusage:", 10) == 0) {
      int32_t second;
      if (readtwonumbers(buf + i + 10, &second)) need = second;
      break;
    }
  }
  if (need == -1) {
    uint32_t length = static_cast<uint32_t>(n);
    int32_t k;
    while ((k = srcread(s, buf, vmscanbytes)) > 0) length += static_cast<uint32_t>(k);
    need = static_cast<int32_t>(length);
  }
  if (need < 0) need = 35000;
  return need;
}

}  // namespace

// Why a font map's download file cannot be sent, or null when it can (and
// whether its contents show it to be a font program): an
// empty file, a segmented font file (first byte 128) whose segments do not
// hold together, a font program in text whose encrypted part breaks off
// before its end ("eexec" without the "cleartomark" that closes it).
const char* downloadfault(const char* name, bool* program) {
  FILE* f = search(paths.headerpath, name, "rb");
  if (!f)
    messagef("! Couldn't find header file %s (%s)", name,
             searchreason(paths.headerpath, name).c_str());
  bytesource& s = out.headerscan;
  srcopenfile(s, f, name, srccontinue);
  const char* fault = nullptr;
  int first = srceof(s) ? -1 : static_cast<int>(srcu1(s));
  *program = first == 128;
  if (first < 0) {
    fault = "is empty";
  } else if (first == 128) {
    for (;;) {
      uint32_t type = srcu1(s);
      if (s.ranout) {
        fault = "ends inside a segment header";
        break;
      }
      if (type == 3) break;
      if (type != 1 && type != 2) {
        fault = "has a segment of unknown type";
        break;
      }
      uint32_t length = srcle4(s);
      srcskip(s, length);
      if (s.ranout) {
        fault = "ends inside a segment";
        break;
      }
      if (srceof(s)) break;   // the end of the last segment ends the file too
      if (srcu1(s) != 128) {
        fault = "has a segment without its header";
        break;
      }
    }
  } else {
    // A program in text: the words "eexec" and "cleartomark", wherever
    // they fall between the blocks read.
    static const char eexec[] = "eexec", cleartomark[] = "cleartomark";
    size_t ine = 0, inc = 0;
    bool encrypted = false, closed = false;
    char buf[vmscanbytes];
    buf[0] = static_cast<char>(first);
    int32_t n = 1 + srcread(s, buf + 1, vmscanbytes - 1);
    while (n > 0) {
      for (int32_t i = 0; i < n; ++i) {
        char c = buf[i];
        ine = c == eexec[ine] ? ine + 1 : c == eexec[0] ? 1 : 0;
        if (ine == sizeof eexec - 1) encrypted = true, ine = 0, closed = false;
        inc = c == cleartomark[inc] ? inc + 1 : c == cleartomark[0] ? 1 : 0;
        if (inc == sizeof cleartomark - 1) closed = encrypted, inc = 0;
      }
      n = srcread(s, buf, vmscanbytes);
    }
    *program = encrypted;
    if (encrypted && !closed) fault = "breaks off inside its encrypted part";
  }
  srcclose(s);
  return fault;
}

bool queuedownload(const char* name) {
  // Sent already, or left out already (and said so).
  for (const namelist* l : {&out.headerlist, &out.leftout})
    for (namenode* p = l->head; p; p = p->next)
      if (std::strcmp(p->name, name) == 0) return false;
  // A font program by its contents, or by its name when it is empty.
  size_t n = std::strlen(name);
  bool program = n > 4 && (std::strcmp(name + n - 4, ".pfb") == 0 ||
                           std::strcmp(name + n - 4, ".pfa") == 0);
  bool byfirst = false;
  if (const char* fault = downloadfault(name, &byfirst)) {
    addname(name, &out.leftout);
    if (program || byfirst)
      messagef("Font file %s %s: left out, its font prints as the printer's substitute", name,
               fault);
    else
      messagef("Download file %s %s: left out", name, fault);
    return false;
  }
  return queueheader(name);
}

bool queueheader(const char* name) {
  if (!addname(name, &out.headerlist)) return false;
  chargeheader(name);
  return true;
}

void chargeheader(const char* name) {
  FILE* f = search(paths.headerpath, name, "r");
  if (!f)
    messagef("! Couldn't find header file %s (%s)", name,
             searchreason(paths.headerpath, name).c_str());
  srcopenfile(out.headerscan, f, name, srccontinue);
  int32_t need = headermemory(out.headerscan);
  srcclose(out.headerscan);
  // A font program sent as a subset is charged what the subset needs.
  need = t1headermemory(name, need);
  if (drv.debugmask & 16)
    std::fprintf(drv.err, "Adding header file \"%s\" %ld\n", name, static_cast<long>(need));
  drv.fontmem = wrapsub(drv.fontmem, need);
  if (drv.fontmem > 0)
    drv.swmem = wrapsub(drv.swmem, need);
}

void emitheaders() {
  namenode* cursor = out.headerlist.head;
  while (const char* name = nextname(&cursor)) {
    if (drv.debugmask & 16) std::fprintf(drv.err, "Sending header file \"%s\"\n", name);
    out.includemode = 0;
    includefile(name);
  }
}
