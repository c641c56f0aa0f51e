// Version texts a.b.c (each part 0..999) and their number a*1000000 + b*1000 + c.
#pragma once

#include <cstdint>
#include <string>

// The largest version, 999.999.999.
constexpr uint32_t kMaxVersion = 999999999;

// The text "a.b.c" of a version number (a number over kMaxVersion gives a first part over 999).
inline std::string VersionText(uint32_t version) {
  return std::to_string(version / 1000000) + "." + std::to_string(version / 1000 % 1000) + "." +
         std::to_string(version % 1000);
}

// The number of `text`, or -1 when it is not three numbers 0..999 separated by dots,
// optionally surrounded by white space.
int32_t ParseVersion(const char* text);
