// FindMagic: a table of the 16-bit values that two whole bytes of a marker take at each of its
// eight alignments picks the few places worth comparing in full.
#include "bzstream/magic_scan.h"

#include <array>

#include "bzstream/bit_reader.h"
#include "bzstream/stream_marks.h"

namespace {

// A marker starting at bit 8 * i + s (s from 0 to 7) holds bytes i + 1 and i + 2 whole: its bits
// 8 - s to 23 - s. Entry v has bit s set when the block marker can start so that those two bytes
// read v, and bit 8 + s for the end marker.
struct PairTable {
  std::array<uint16_t, 65536> shifts{};
  PairTable() {
    for (int s = 0; s < 8; ++s) {
      shifts[(kBlockMagic >> (24 + s)) & 0xffff] |= static_cast<uint16_t>(1u << s);
      shifts[(kEndMagic >> (24 + s)) & 0xffff] |= static_cast<uint16_t>(1u << (8 + s));
    }
  }
};

const PairTable& Table() {
  static const PairTable table;
  return table;
}

}  // namespace

MagicAt FindMagic(const unsigned char* data, size_t size, uint64_t from_bit) {
  const uint64_t total_bits = uint64_t{size} * 8;
  if (size < 6 || from_bit > total_bits - kMagicBits) return {};
  const std::array<uint16_t, 65536>& shifts = Table().shifts;
  // i is the byte a match starts in; i + 2 must exist.
  for (uint64_t i = from_bit / 8; i + 2 < size; ++i) {
    const uint16_t hit = shifts[static_cast<size_t>(data[i + 1]) << 8 | data[i + 2]];
    if (hit == 0) continue;
    for (int s = 0; s < 8; ++s) {
      const bool block = (hit >> s) & 1;
      const bool end = (hit >> (8 + s)) & 1;
      if (!block && !end) continue;
      const uint64_t bit = i * 8 + static_cast<uint64_t>(s);
      if (bit < from_bit) continue;
      if (bit + kMagicBits > total_bits) return {};
      const uint64_t v = ReadBits(data, bit, kMagicBits);
      if (block && v == kBlockMagic) return {MagicKind::kBlock, bit};
      if (end && v == kEndMagic) return {MagicKind::kEnd, bit};
    }
  }
  return {};
}
