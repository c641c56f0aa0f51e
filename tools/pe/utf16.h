// UTF-8 and UTF-16 conversions for resource texts (string tables and resource names), the
// same on every system.
#pragma once

#include <string>

// False when `utf8` is not valid UTF-8 (overlong forms, surrogates and values past U+10FFFF
// included).
bool Utf8ToUtf16(const std::string& utf8, std::u16string* utf16);

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& utf16);
