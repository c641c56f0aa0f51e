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

// One converted character that a terminal shows as what it is: no replacement character (the
// mark of a byte without a character), no C0 control or DEL, and no C1 control (U+0080..U+009F,
// which some terminals obey like ESC sequences).
bool IsPrintableCharacter(const std::string& utf8) {
  if (utf8.empty() || utf8.find("\xEF\xBF\xBD") != std::string::npos) return false;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) return false;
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
        c != 0xFF && c != 0x80 && i + 1 < cp936.size() && PlatformIsTrailByte(static_cast<unsigned char>(cp936[i + 1]));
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
    // A C1 control (U+0080..U+009F) is obeyed by some terminals like an ESC sequence: written
    // as its two bytes.
    const bool c1 = n == 2 && c <= 0x9F;
    if (n <= 1) {
      AppendEscaped(&out, static_cast<unsigned char>(utf8[i]), n == 0);
      ++i;
    } else if (c1) {
      AppendEscaped(&out, static_cast<unsigned char>(utf8[i]), true);
      AppendEscaped(&out, static_cast<unsigned char>(utf8[i + 1]), true);
      i += 2;
    } else {
      out.append(utf8, i, n);
      i += n;
    }
  }
  return out;
}
