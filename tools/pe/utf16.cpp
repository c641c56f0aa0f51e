// Utf8ToUtf16 and Utf16ToUtf8.
#include "tools/pe/utf16.h"

#include <cstdint>

#include "engine/utf8.h"

// Converts between UTF-8 and UTF-16 one code point at a time, with DecodeUtf8 and AppendUtf8
// handling the UTF-8 side and the surrogate arithmetic done here; malformed UTF-8 stops the first
// conversion with false, leaving the units converted so far in the output.
bool Utf8ToUtf16(const std::string& utf8, std::u16string* utf16) {
  utf16->clear();
  for (size_t i = 0; i < utf8.size();) {
    uint32_t c = 0;
    const size_t length = DecodeUtf8(utf8, i, &c);
    if (length == 0) return false;
    if (c >= 0x10000) {
      *utf16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      *utf16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      *utf16 += static_cast<char16_t>(c);
    }
    i += length;
  }
  return true;
}

std::string Utf16ToUtf8(const std::u16string& utf16) {
  std::string out;
  for (size_t i = 0; i < utf16.size(); ++i) {
    uint32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      // For the pair D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(c, &out);
  }
  return out;
}
