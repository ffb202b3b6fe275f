// Plumbing of the special handler tests: special texts made the DVI stream
// and run through either pass, with the PostScript they write and the
// warnings they give recorded.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "base/paths.h"
#include "driver/driver.h"
#include "dvi/dvi.h"
#include "output/output.h"
#include "specials/specials.h"
#include "testutil.h"

class specialtest : public zarvotest {
 protected:
  void SetUp() override {
    zarvotest::SetUp();
    startpool();
    drv.silent = true;
    // One directory for the whole test, restarts included.  Figures and
    // headers are found there only.
    if (dir.empty()) dir = maketempdir();
    paths.figpath = dir.c_str();
    paths.headerpath = dir.c_str();
    paths.pictpath = dir.c_str();
  }
  // The texts become the DVI stream, one special's bytes after the other.
  void feed(const std::vector<std::string>& texts) {
    std::string bytes;
    for (const std::string& t : texts) bytes += t;
    srcclose(dvi.file);
    if (drv.dvistream) std::fclose(drv.dvistream);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    opendvi(f);
  }
  // Each text through the first pass (scanning: the page will be printed).
  void first(const std::vector<std::string>& texts, int scanning = 1) {
    feed(texts);
    for (const std::string& t : texts) predospecial(static_cast<int32_t>(t.size()), scanning);
  }
  // Each text through the output pass at pixel (h, v); returns what was
  // written, the pending string included.
  std::string second(const std::vector<std::string>& texts, int32_t h = 100, int32_t v = 200) {
    feed(texts);
    capture();
    pg.hpixel = h;
    pg.vpixel = v;
    for (const std::string& t : texts) dospecial(static_cast<int32_t>(t.size()));
    return output();
  }
  // A new capture of the output, on a fresh line of the token layer.
  void capture() {
    endline();
    captureoutput();
  }
  void file(const std::string& name, const std::string& bytes) {
    writefile(dir + "/" + name, bytes);
  }

  std::string dir;
};
