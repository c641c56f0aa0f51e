// BlockCrc: eight tables, each the one before shifted by a byte, so that eight bytes fold in one step.
#include "bzstream/block_crc.h"

namespace {

// Computes a block's CRC from lookup tables that are built on first use and only read afterwards;
// the byte-wise table is also handed out for a CRC kept running elsewhere.
struct CrcTables {
  std::array<std::array<uint32_t, 256>, 8> t;
  CrcTables() {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t c = b << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04c11db7u : c << 1;
      t[0][b] = c;
    }
    // t[k][b] is the effect of byte b followed by k zero bytes, so t[0] must be complete first.
    for (size_t k = 1; k < 8; ++k)
      for (size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
  }
};

const CrcTables& Crc() {
  static const CrcTables tables;
  return tables;
}

}  // namespace

const std::array<uint32_t, 256>& BlockCrcTable() { return Crc().t[0]; }

uint32_t BlockCrc(const unsigned char* p, size_t size) {
  const auto& t = Crc().t;
  uint32_t crc = 0xffffffffu;
  for (; size >= 8; size -= 8, p += 8) {
    crc ^= uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    // p[0] has seven bytes after it, hence t[7], down to t[0] for p[7]; the old CRC's 32 bits mix
    // with the first four bytes only.
    crc = t[7][crc >> 24] ^ t[6][(crc >> 16) & 255] ^ t[5][(crc >> 8) & 255] ^ t[4][crc & 255] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  // Takes the 0 to 7 bytes left over; for size 0 neither loop runs and the result is ~0xffffffff =
  // 0.
  for (; size > 0; --size, ++p) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p];
  return ~crc;
}
