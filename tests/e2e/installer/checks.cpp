// Check, CheckText, Note.
#include "tests/e2e/installer/checks.h"

#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

namespace {
// Prints the outcome of checks to stdout and keeps the number of failures in this one counter,
// which Check raises and FailedChecks returns. Output is flushed after each call, so what was
// logged survives a later crash.
int failed = 0;
}

bool Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "  ok  " : "  FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++failed;
  return ok;
}

bool CheckText(const std::string& actual, const std::string& expected, const std::string& what) {
  if (actual == expected) return Check(true, what);
  Check(false, what);
  std::printf("        got:      \"%s\"\n        expected: \"%s\"\n", PlatformCp936ToUtf8(actual.c_str()).c_str(),
              PlatformCp936ToUtf8(expected.c_str()).c_str());
  std::fflush(stdout);
  return false;
}

void Note(const std::string& line) {
  std::printf("  ..  %s\n", line.c_str());
  std::fflush(stdout);
}

int FailedChecks() { return failed; }

std::string Cp936(const char* utf8) {
  wchar_t wide[1024];
  // The length -1 converts the terminating null too, so out ends as a C string. Invalid UTF-8 or
  // text too long gives 0 and the marker.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide, 1024);
  char out[2048];
  int m = n > 0 ? WideCharToMultiByte(936, 0, wide, -1, out, sizeof out, nullptr, nullptr) : 0;
  return m > 0 ? std::string(out) : std::string("<not CP936>");
}
