// TeX dimensions with two-letter units, in scaled points.
#pragma once
#include <cstdint>

int32_t readinteger(const char*& cursor);
int32_t readdimen(const char*& cursor);
void readdimenpair(const char* text, int32_t* first, int32_t* second);
