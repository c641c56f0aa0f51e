// WindowsUpperCase and the case keys of names.
#include "engine/windows_case.h"

#include "platform/platform.h"

uint16_t WindowsUpperCase(uint16_t unit) {
  unsigned low = 0, high = kUpperCaseRunCount;
  while (low < high) {  // the first run whose last unit is not below `unit`
    const unsigned mid = (low + high) / 2;
    if (kUpperCaseRuns[mid].last < unit)
      low = mid + 1;
    else
      high = mid;
  }
  if (low == kUpperCaseRunCount) return unit;
  const UpperCaseRun& run = kUpperCaseRuns[low];
  if (unit < run.first || (unit - run.first) % run.step != 0) return unit;
  return static_cast<uint16_t>(unit + run.delta);
}

namespace {

void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string WindowsCaseKeyOfUtf8(const std::string& utf8) {
  std::string key;
  key.reserve(utf8.size());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t unit = 0;
    size_t bytes = 0;
    if (c < 0x80) {
      unit = c;
      bytes = 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < n && IsContinuation(static_cast<unsigned char>(utf8[i + 1]))) {
      unit = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      bytes = unit >= 0x80 ? 2 : 0;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < n && IsContinuation(static_cast<unsigned char>(utf8[i + 1])) &&
               IsContinuation(static_cast<unsigned char>(utf8[i + 2]))) {
      unit = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6 |
             (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
      bytes = unit >= 0x800 && (unit < 0xD800 || unit > 0xDFFF) ? 3 : 0;
    }
    if (bytes == 0) {  // beyond the BMP, or no UTF-8: kept byte for byte
      key += utf8[i++];
      continue;
    }
    AppendUtf8(WindowsUpperCase(static_cast<uint16_t>(unit)), &key);
    i += bytes;
  }
  return key;
}

std::string WindowsCaseKey(const char* cp936) { return WindowsCaseKeyOfUtf8(PlatformCp936ToUtf8(cp936)); }
