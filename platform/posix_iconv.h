// Text from one encoding to another through iconv, on Linux: the one conversion loop under the
// POSIX platform layer and the toolkit's POSIX seam.
#pragma once

#include <cstddef>
#include <string>

// What becomes of an input unit that does not convert (invalid, incomplete, or without a
// character in the target encoding).
enum class Unconvertible {
  kKeep,     // copied as it is
  kReplace,  // replaced by the text given
  kFail,     // the conversion fails
};

// `in`, in encoding `from`, into `*out` in encoding `to` (iconv's names), passing over a unit
// of `unit` bytes at a time where one does not convert. False only with Unconvertible::kFail,
// when a unit does not convert or the conversion cannot be had; otherwise a conversion that
// cannot be had leaves the text as it is.
bool ConvertText(const std::string& in, const char* to, const char* from, size_t unit, Unconvertible what,
                 const char* replacement, std::string* out);
