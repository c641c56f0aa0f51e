// ParseVersion: sscanf with a fixed format; the rules follow from what that format accepts.
#include "engine/version.h"

#include <cstdio>

int32_t ParseVersion(const char* text) {
  int a = 0, b = 0, c = 0;
  int n = 0;
  if (std::sscanf(text, " %d.%d.%d%n %n", &a, &b, &c, &n, &n) != 3) return -1;
  if (text[n] != '\0') return -1;
  if (static_cast<uint32_t>(a) > 999 || static_cast<uint32_t>(b) > 999 || static_cast<uint32_t>(c) > 999) return -1;
  return (a * 1000 + b) * 1000 + c;
}
