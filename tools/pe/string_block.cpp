// BlockString and SetBlockString.
#include "tools/pe/string_block.h"

namespace {

// The offset of string `index`'s count, when the block holds that string whole.
bool Locate(const Bytes& block, unsigned index, size_t* at) {
  if (index >= kStringsPerBlock) return false;
  size_t pos = 0;
  for (unsigned i = 0;; ++i) {
    if (!Within(pos, 2, block.size())) return false;
    const size_t length = Get16(block, pos);
    if (!Within(pos + 2, 2 * length, block.size())) return false;
    if (i == index) break;
    pos += 2 + 2 * length;
  }
  *at = pos;
  return true;
}

}  // namespace

bool BlockString(const Bytes& block, unsigned index, std::u16string* text) {
  size_t at = 0;
  if (!Locate(block, index, &at)) return false;
  text->clear();
  for (size_t k = 0, n = Get16(block, at); k < n; ++k) *text += static_cast<char16_t>(Get16(block, at + 2 + 2 * k));
  return true;
}

bool SetBlockString(Bytes* block, unsigned index, const std::u16string& text) {
  size_t at = 0;
  if (text.size() > 0xFFFF || !Locate(*block, index, &at)) return false;
  const size_t old_end = at + 2 + 2 * size_t{Get16(*block, at)};
  Bytes encoded(2 + 2 * text.size());
  Put16(&encoded, 0, static_cast<uint16_t>(text.size()));
  for (size_t k = 0; k < text.size(); ++k) Put16(&encoded, 2 + 2 * k, text[k]);
  block->erase(block->begin() + static_cast<std::ptrdiff_t>(at), block->begin() + static_cast<std::ptrdiff_t>(old_end));
  block->insert(block->begin() + static_cast<std::ptrdiff_t>(at), encoded.begin(), encoded.end());
  return true;
}
