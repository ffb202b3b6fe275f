// Printer-resident fonts.  The font map is not read yet: no font is
// resident, so every font is loaded as a virtual or bitmap font.
#include "driver/residentfonts.h"

#include <cstring>

#include "driver/driver.h"

residentstate res;

void resetresident() { res = residentstate{}; }

int fonthash(const char* name) {
  int h = 12;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    h = (2 * h + *p) % residentbuckets;
  return h;
}

void addresident(const char* mapname, const char* postscriptname, const char* setupcode,
                 const char* downloadfiles) {
  auto* e = static_cast<psfontrec*>(getmemas(20, sizeof(psfontrec)));
  e->mapname = mapname;
  e->postscriptname = postscriptname ? postscriptname : mapname;
  e->setupcode = setupcode;
  e->downloadfiles = downloadfiles && *downloadfiles ? downloadfiles : nullptr;
  int h = fonthash(mapname);
  e->next = res.residentfonts[h];
  res.residentfonts[h] = e;
}

psfontrec* findresident(const char* name) {
  for (psfontrec* e = res.residentfonts[fonthash(name)]; e; e = e->next)
    if (std::strcmp(e->mapname, name) == 0) return e;
  return nullptr;
}

void readfontmap(const char* /*file*/) {}

void reversebuckets() {
  for (auto& b : res.residentfonts) b = static_cast<psfontrec*>(reverselist(b));
}

int16_t bindresident(fontrec* /*font*/) { return 0; }
