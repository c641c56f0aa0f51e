// Version texts a.b.c (each part 0..999) and their number a*1000000 + b*1000 + c.
#pragma once

#include <cstdint>

// The number of `text`, or -1 when it is not three numbers 0..999 separated by dots,
// optionally surrounded by white space.
int32_t ParseVersion(const char* text);
