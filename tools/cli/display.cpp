// Value formatting for the commands' output.
#include "tools/cli/display.h"

#include <cstdio>

#include "engine/utf8.h"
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

// A C0 control, DEL or a C1 control (U+0080..U+009F, which some terminals obey like ESC
// sequences).
bool IsControl(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// One converted character that a terminal shows as what it is: valid UTF-8 without a control
// and without the replacement character (the mark of a byte without a character).
bool IsPrintableCharacter(const std::string& utf8) {
  if (utf8.empty()) return false;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t c = 0;
    const size_t n = DecodeUtf8(utf8, i, &c);
    if (n == 0 || c == 0xFFFD || IsControl(c)) return false;
    i += n;
  }
  return true;
}

}  // namespace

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
  for (size_t i = 0; i < cp936.size();) {
    const unsigned char c = static_cast<unsigned char>(cp936[i]);
    if (c < 0x80) {
      AppendEscaped(&out, c, false);
      ++i;
      continue;
    }
    // One character: a lead byte and its trail, or a byte of its own (0x80 is the euro sign,
    // 0xFF and a lead byte without a trail are none).
    const bool pair =
        IsCp936Lead(c) && i + 1 < cp936.size() && PlatformIsTrailByte(static_cast<unsigned char>(cp936[i + 1]));
    const size_t length = pair ? 2 : 1;
    const std::string utf8 = pair || c == 0x80 ? PlatformCp936ToUtf8(cp936.substr(i, length).c_str()) : "";
    if (IsPrintableCharacter(utf8)) {
      out += utf8;
    } else {
      for (size_t k = 0; k < length; ++k) AppendEscaped(&out, static_cast<unsigned char>(cp936[i + k]), true);
    }
    i += length;
  }
  return out;
}

std::string DisplayText(const std::string& cp936) {
  std::string out;
  for (size_t start = 0;;) {
    const size_t end = cp936.find('\n', start);
    out += DisplayPath(cp936.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

std::string MagicText(uint32_t magic) {
  std::string out;
  for (int i = 0; i < 4; ++i) AppendEscaped(&out, static_cast<unsigned char>(magic >> (8 * i)), true);
  return out;
}

std::string DisplayUtf8(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t c = 0;
    const size_t n = DecodeUtf8(utf8, i, &c);
    if (n == 0 || IsControl(c)) {  // a C1 control as its two bytes
      const size_t bytes = n == 0 ? 1 : n;
      for (size_t k = 0; k < bytes; ++k) AppendEscaped(&out, static_cast<unsigned char>(utf8[i + k]), true);
      i += bytes;
    } else {
      out.append(utf8, i, n);
      i += n;
    }
  }
  return out;
}
