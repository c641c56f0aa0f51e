// The whole-payload check made before the first file is touched: every entry and every block
// the apply pass will read lies inside the payload, and every path stays inside the game
// directory and fits the path buffers.
#pragma once

#include <cstdint>

enum class PayloadFault {
  kNone,
  kEntryHead,          // an entry head reaches past the payload
  kEntryData,          // an entry's data reaches past the payload, or its size wraps the offset
  kPathNotTerminated,  // no NUL within the 260-byte path field
  kBlocks,             // an in-place entry's blocks reach past its data
  kPathTooLong,        // joined target path over 259 bytes (255 for whole files), or a name over 255
  kPathEscapes,        // a ".." component, a drive or any other ':'
};

struct PayloadCheck {
  PayloadFault fault = PayloadFault::kNone;
  uint32_t entry_offset = 0;  // where the faulty entry starts
  uint32_t entry_index = 0;   // its number, from 0
};

// Walks the `payload_size` bytes at `payload` as the apply pass will, with `game_dir` as the
// directory the paths are joined to.
PayloadCheck CheckPayload(const unsigned char* payload, uint32_t payload_size, const char* game_dir);

// The entry-path rules alone (no joining): NUL within the field, no "..", no ':', no name
// over 255 bytes.
PayloadFault CheckEntryPath(const char* path_field);

// A short English description of a fault, for tools.
const char* DescribeFault(PayloadFault fault);

// A fault's stable identifier, such as "path-escapes", for tools and their output.
const char* FaultId(PayloadFault fault);
