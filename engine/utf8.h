// UTF-8 one character at a time: the decoder and encoder every layer uses.
//
// One rule for invalid input: a character is valid only in its shortest form, outside the
// surrogates and at most U+10FFFF, with all its continuation bytes present. Anything else is
// no character (length 0); each caller decides what to do with the byte there (keep it, escape
// it, refuse the text), and goes on at the next byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The length (1..4) of the valid UTF-8 character at `s[at]`, its value in `*value`; 0 when the
// bytes there are none, `*value` then unset. `at` must be below `s.size()`.
inline size_t DecodeUtf8(const std::string& s, size_t at, uint32_t* value) {
  const unsigned char lead = static_cast<unsigned char>(s[at]);
  size_t length;
  uint32_t c;
  if (lead < 0x80) {
    *value = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07u;
  } else {
    return 0;
  }
  if (s.size() - at < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(s[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3Fu);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // below: an overlong form
  if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *value = c;
  return length;
}

// Appends code point `c` (at most U+10FFFF) as UTF-8.
inline void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}
