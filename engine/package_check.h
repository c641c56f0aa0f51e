// The whole-payload check made before the first file is touched: every entry and every block
// the apply pass will read lies inside the payload, and every path stays inside the game
// directory and fits the path buffers.
//
// CheckPayload finds the first group of the faults of engine/package_faults.h; the tools find
// the rest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/package_faults.h"
#include "engine/package_format.h"

struct PayloadCheck {
  PayloadFault fault = PayloadFault::kNone;
  uint32_t entry_offset = 0;  // where the faulty entry starts
  uint32_t entry_index = 0;   // its number, from 0
  PatchEntry entry{};         // its head, for a fault found past the entry list's bounds
};

// Walks the `payload_size` bytes at `payload` as the apply pass will, with `game_dir` as the
// directory the paths are joined to.
PayloadCheck CheckPayload(const unsigned char* payload, uint32_t payload_size, const char* game_dir);

// The entry-path rules alone (no joining): NUL within the field, no "..", no ':', no name
// over 255 bytes.
PayloadFault CheckEntryPath(const char* path_field);

// The rules on an entry's head alone, its data not looked at: the path rules, a path that
// names the game directory itself, a path that begins with a separator (both for entries other
// than skips), then the target path joined to a game directory of `dir_length` bytes within 259
// bytes (255 for a whole file, so that ".tmp" fits), then, for entries other than skips, names
// Windows cannot create. CheckPayload applies it to every entry; tools that stream the payload
// call it on each head.
PayloadFault CheckEntryTarget(const PatchEntry& e, size_t dir_length);
