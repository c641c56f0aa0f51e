// Console and argument text on Windows: arguments arrive in the ANSI code page (936 where the
// installer's texts read right) and are taken as they are.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "tools/os/console.h"

// Windows has no SIGPIPE: a write to a closed pipe fails, and a missing standard handle is no
// descriptor that a file could take.
void PrepareStandardStreams() {}

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool ArgumentToCp936(const std::string& argument, std::string* cp936) {
  *cp936 = argument;
  return true;
}

std::string ArgumentToUtf8(const std::string& argument) {
  int n = MultiByteToWideChar(CP_ACP, 0, argument.data(), static_cast<int>(argument.size()), nullptr, 0);
  if (n <= 0) return argument;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, argument.data(), static_cast<int>(argument.size()), &wide[0], n);
  int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  if (m <= 0) return argument;
  std::string out(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, &out[0], m, nullptr, nullptr);
  return out;
}

// No FIFOs in the file system here: fopen never waits for a reader.
FILE* OpenForWritingNoWait(const std::string& path) { return std::fopen(path.c_str(), "w"); }

