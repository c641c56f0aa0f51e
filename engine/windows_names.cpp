// CheckWindowsNames: each component of an entry path against what Windows refuses or changes.
#include "engine/windows_names.h"

#include <cstring>

#include "platform/platform.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The name up to its first dot, blanks at its end dropped, is a device of every folder.
bool IsDeviceName(const char* name, int bytes) {
  int base = 0;
  while (base < bytes && name[base] != '.') ++base;
  while (base > 0 && name[base - 1] == ' ') --base;
  char upper[5] = {};
  if (base < 3 || base > 4) return false;
  for (int i = 0; i < base; ++i) upper[i] = Upper(name[i]);
  if (base == 3) {
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* device : kDevices)
      if (std::strcmp(upper, device) == 0) return true;
    return false;
  }
  return (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// The console's own names, which CreateFile opens as the console in any folder; only as the
// whole name.
bool IsConsoleName(const char* name, int bytes) {
  static const char* const kConsoles[] = {"CONIN$", "CONOUT$"};
  for (const char* console : kConsoles) {
    const int length = static_cast<int>(std::strlen(console));
    if (bytes != length) continue;
    int i = 0;
    while (i < length && Upper(name[i]) == console[i]) ++i;
    if (i == length) return true;
  }
  return false;
}

// One component, `bytes` long, whose characters have been found whole; `last_component` when
// it is the last of the path, the file's name, which neither an empty name nor "." can be.
WindowsNameFault CheckName(const char* name, int bytes, bool last_component) {
  if (bytes == 0 || (bytes == 1 && name[0] == '.'))
    return last_component ? WindowsNameFault::kNoFileName : WindowsNameFault::kNone;
  const char last = name[bytes - 1];
  if (last == '.' || last == ' ') return WindowsNameFault::kTrailingDot;
  if (IsDeviceName(name, bytes) || IsConsoleName(name, bytes)) return WindowsNameFault::kDeviceName;
  return WindowsNameFault::kNone;
}

}  // namespace

WindowsNameCheck CheckWindowsNames(const char* path) {
  WindowsNameCheck check;
  const char* begin = path;
  for (const char* p = path;; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    WindowsNameFault fault = WindowsNameFault::kNone;
    if (c == '\0' || IsSeparator(*p)) {
      // An empty path is the path rules' own (it names the game directory).
      fault = CheckName(begin, static_cast<int>(p - begin), c == '\0' && p != path);
    } else if (IsCp936Lead(c)) {  // as Windows reads code page 936, whatever this process runs under
      if (PlatformIsTrailByte(static_cast<unsigned char>(p[1])))
        ++p;  // the trail byte belongs to the character, whatever it looks like
      else
        fault = WindowsNameFault::kBrokenCp936;
    } else if (c < 0x20) {
      fault = WindowsNameFault::kControlByte;
    } else if (std::strchr("<>\"|?*", *p) != nullptr) {
      fault = WindowsNameFault::kReservedChar;
    }
    if (fault != WindowsNameFault::kNone) {
      const char* end = p;
      while (*end != '\0' && !IsSeparator(*end)) end += Cp936CharBytes(end);
      check.fault = fault;
      check.name = begin;
      check.name_bytes = static_cast<int>(end - begin);
      return check;
    }
    if (c == '\0') return check;
    // The byte the step began at: after a double-byte character p is at its trail byte, which
    // may be a 0x5C that separates nothing.
    if (IsSeparator(static_cast<char>(c))) begin = p + 1;
  }
}

const char* DescribeWindowsName(WindowsNameFault fault) {
  switch (fault) {
    case WindowsNameFault::kNone:
      return "a name Windows can create";
    case WindowsNameFault::kControlByte:
      return "a name holds a control byte, which Windows file names cannot hold";
    case WindowsNameFault::kReservedChar:
      return "a name holds one of < > \" | ? *, which Windows file names cannot hold";
    case WindowsNameFault::kTrailingDot:
      return "a name ends in a dot or a blank, which Windows drops";
    case WindowsNameFault::kDeviceName:
      return "a name is a Windows device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension; "
             "CONIN$, CONOUT$)";
    case WindowsNameFault::kNoFileName:
      return "the path ends in a separator or \".\", so it names a folder and no file";
    case WindowsNameFault::kBrokenCp936:
      return "a name holds a code page 936 lead byte without its trail byte";
  }
  return "?";
}
