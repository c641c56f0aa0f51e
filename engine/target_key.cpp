// TargetKey.
#include "engine/target_key.h"

#include "engine/windows_case.h"
#include "platform/platform.h"

std::string TargetKey(const char* path) {
  std::string key;
  for (const char* p = path; *p != '\0';) {
    const int bytes = PlatformCharBytes(p);
    if (bytes == 2) {
      key.append(p, 2);
    } else if (*p == '\\' || *p == '/') {
      if (key.empty() || key.back() != '\\') key += '\\';
    } else {
      key += *p;
    }
    p += bytes;
  }
  // Joined to the game directory, separators in front and behind name the same thing: the join
  // collapses the one in front, and "a\\" is the file system's "a".
  if (!key.empty() && key.back() == '\\') key.pop_back();
  if (!key.empty() && key.front() == '\\') key.erase(0, 1);
  return PlatformNamesIgnoreCase() ? WindowsCaseKey(key.c_str()) : key;
}
