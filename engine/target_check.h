// The in-place targets checked before the entry phase writes anything, so that a run either
// leaves every file as the release built it or refuses with the game directory untouched.
//
// Every in-place entry with blocks is laid over its target as it is on disk, in memory and as a
// stream: the target must open for update and the result must be `file_size` bytes with digest
// `new_md5`. An untouched old file passes, an already patched one and one half written by a
// killed run pass too, since the blocks overwrite whatever lies under them. An in-place entry
// without data must find its target present and opening for update. Whole-file and skip entries
// are not looked at. A target that an earlier entry of the package writes is judged by what that
// entry leaves: after a whole-file entry its data, after in-place entries their blocks laid over
// what was there.
//
// Targets are read once each, several files at a time on as many threads as there are cores,
// each through a buffer of its own; no file is held whole.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/package_format.h"

// The first entry, in stored order, whose target fails, with the entry phase's text for it.
struct TargetRefusal {
  uint32_t entry_offset = 0;
  PatchEntry entry{};          // its head
  const char* text = nullptr;  // kTextOpenFile or kTextUpdateFile (kTextCreateFile, kTextReplaceFile for a
                               // whole file): a format for the target path
  int code = 0;                // PATCH_E_OPEN or PATCH_E_UPDATE (PATCH_E_REPLACE)
  bool on_temp = false;        // the text names the target's ".tmp" instead
};

// Checks the targets of the `payload_size` bytes at `payload`, a payload that has passed
// CheckPayload, below `game_dir`. Returns true when every target passes; otherwise fills
// `*refusal`. Changes nothing on disk. Called from one thread; makes and joins its own.
bool CheckTargets(const unsigned char* payload, uint32_t payload_size, const char* game_dir, TargetRefusal* refusal);

// Opens an in-place target at `path` (the joined target path) for reading, as the entry phase
// would find it: a regular file that opens for update, or one that would after its read-only
// attribute is cleared. Null when it is missing, a directory or anything else, or does not open
// so. The caller closes the stream.
FILE* OpenInPlaceTarget(const char* path);
