// A broken promise found by a fuzz harness: printed, then abort(), which libFuzzer reports as a
// crash and keeps the input of.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void FuzzCheck(bool ok, const char* promise) {
  if (ok) return;
  std::fprintf(stderr, "fuzz: broken promise: %s\n", promise);
  std::abort();
}
