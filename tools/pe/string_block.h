// A block of a string table: sixteen strings one after the other, each a 16-bit count of
// UTF-16 units followed by the units (no terminating zero). Block n holds the strings with
// ids 16 (n - 1) to 16 n - 1.
#pragma once

#include <string>

#include "tools/pe/pe_bytes.h"

constexpr unsigned kStringsPerBlock = 16;

// The string at `index` (0 to 15); false when the block ends before it is complete.
bool BlockString(const Bytes& block, unsigned index, std::u16string* text);

// Replaces the string at `index`, every other byte of the block as it was; false as above, or
// when `text` has more than 65535 units.
bool SetBlockString(Bytes* block, unsigned index, const std::u16string& text);
