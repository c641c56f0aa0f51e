// Value formatting for inspect.
#include "tools/cli/display.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

// Control characters (and, with `ascii_only`, every byte from 0x80) as \xNN.
void AppendEscaped(std::string* out, unsigned char c, bool ascii_only) {
  if (c < 0x20 || c == 0x7F || (ascii_only && c >= 0x80)) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", c);
    *out += escape;
  } else {
    *out += static_cast<char>(c);
  }
}

}  // namespace

std::string DigestHex(const std::array<unsigned char, 16>& digest) {
  if (IsEmptyDigest(digest.data())) return "";
  std::string hex;
  for (unsigned char byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

std::string VersionText(uint32_t version) {
  return std::to_string(version / 1000000) + "." + std::to_string(version / 1000 % 1000) + "." +
         std::to_string(version % 1000);
}

const char* KindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::kSkip:
      return "skip";
    case EntryKind::kWholeFile:
      return "whole";
    case EntryKind::kInPlace:
      return "in-place";
  }
  return "?";
}

std::string DisplayPath(const std::string& cp936) {
  std::string out;
  for (unsigned char c : PlatformCp936ToUtf8(cp936.c_str())) AppendEscaped(&out, c, false);
  return out;
}

std::string MagicText(uint32_t magic) {
  std::string out;
  for (int i = 0; i < 4; ++i) AppendEscaped(&out, static_cast<unsigned char>(magic >> (8 * i)), true);
  return out;
}
