// TargetKey.
#include "tools/verify/target_key.h"

#include "platform/platform.h"

namespace {

#ifdef _WIN32
// Reduces spellings of a path to one comparable key: on Windows "a//B\c" becomes "a\b\c",
// elsewhere the B stays.
constexpr bool kFoldCase = true;
#else
constexpr bool kFoldCase = false;
#endif

}  // namespace

std::string TargetKey(const char* path) {
  std::string key;
  for (const char* p = path; *p != '\0';) {
    const int bytes = PlatformCharBytes(p);
    // Copied whole, because the second byte can have the value of a backslash or a letter.
    if (bytes == 2) {
      key.append(p, 2);
    } else if (*p == '\\' || *p == '/') {
      if (key.empty() || key.back() != '\\') key += '\\';
    } else if (kFoldCase && *p >= 'A' && *p <= 'Z') {
      key += static_cast<char>(*p - 'A' + 'a');
    } else {
      key += *p;
    }
    p += bytes;
  }
  return key;
}
