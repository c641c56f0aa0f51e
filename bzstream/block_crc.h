// The CRC of a bzip2 block's bytes, as libbzip2 computes it: the polynomial 0x04c11db7, initial
// all ones, most significant bit first, inverted at the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The byte-at-a-time table: a CRC that is still running takes byte `b` as
// crc = (crc << 8) ^ table[(crc >> 24) ^ b].
const std::array<uint32_t, 256>& BlockCrcTable();

// The CRC over `size` bytes, eight bytes a step.
uint32_t BlockCrc(const unsigned char* data, size_t size);
