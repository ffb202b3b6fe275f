// TeX dimensions ("8.5in", "-32.1cm") to scaled points, in exact integer
// arithmetic.
#include "base/dimen.h"

#include <cstring>

#include "base/base.h"

namespace {
// Tried in this order; the first two-letter match wins.
const char unitnames[] = "cmptpcmmspbpddccin";
const int32_t unitvalues[] = {1864680, 65536, 786432, 186468, 1, 65782, 70124, 841489, 4736286};

bool isdigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

int32_t readinteger(const char*& cursor) {
  if (!isdigit(*cursor)) {
    message("expected number!  returning 10");
    return 10;
  }
  int32_t v = 0;
  while (isdigit(*cursor)) {
    if (v > 100000000) message("! arithmetic overflow in parameter");
    v = 10 * v + (*cursor++ - '0');
  }
  return v;
}

int32_t readdimen(const char*& cursor) {
  bool negative = false;
  if (*cursor == '-') {
    negative = true;
    ++cursor;
  }
  int32_t w = readinteger(cursor);
  int32_t n = 0, d = 1;
  if (*cursor == '.') {
    // Four decimals are taken exactly; the fifth only decides whether half
    // of the fourth place is added.
    for (++cursor; isdigit(*cursor); ++cursor) {
      int digit = *cursor - '0';
      if (d <= 1000) {
        d *= 10;
        n = 10 * n + digit;
      } else if (d == 10000) {
        d = 20000;
        n = 2 * n + digit / 5;
      }
    }
  }
  while (*cursor == ' ') ++cursor;
  int32_t u = 0;
  for (int i = 0; i < 9; ++i) {
    if (cursor[0] == unitnames[2 * i] && cursor[0] && cursor[1] == unitnames[2 * i + 1]) {
      u = unitvalues[i];
      cursor += 2;
      break;
    }
  }
  if (!u) {
    message("expected units!  assuming inches.");
    u = 4736286;
  }
  // The product wraps in 32 bits; the division test catches the wrap.
  uint32_t prod = static_cast<uint32_t>(w) * static_cast<uint32_t>(u) +
                  static_cast<uint32_t>(n) * static_cast<uint32_t>(u / d);
  int32_t r = static_cast<int32_t>(prod);
  if (r / u != w || r < 0 || r > 1073741824) message("! arithmetic overflow in parameter");
  r += (2 * n * (u % d) + d) / (2 * d);
  return negative ? -r : r;
}

void readdimenpair(const char* text, int32_t* first, int32_t* second) {
  while (*text == ' ') ++text;
  *first = readdimen(text);
  while (*text == ' ' || *text == ',') ++text;
  *second = readdimen(text);
}
