// WindowsUpperCase and the case keys of names.
#include "engine/windows_case.h"

#include "engine/utf8.h"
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

std::string WindowsCaseKeyOfUtf8(const std::string& utf8) {
  std::string key;
  key.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    uint32_t c = 0;
    const size_t length = DecodeUtf8(utf8, i, &c);
    if (length == 0 || c > 0xFFFF) {  // no UTF-8, or beyond the BMP: kept byte for byte
      const size_t kept = length == 0 ? 1 : length;
      key.append(utf8, i, kept);
      i += kept;
      continue;
    }
    AppendUtf8(WindowsUpperCase(static_cast<uint16_t>(c)), &key);
    i += length;
  }
  return key;
}

std::string WindowsCaseKey(const char* cp936) { return WindowsCaseKeyOfUtf8(PlatformCp936ToUtf8(cp936)); }
