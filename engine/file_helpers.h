// The entry phase's two file helpers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/package_format.h"

// Asks for every directory along `path` (relative to `game_dir`, backslash separated), outer
// first, each with its full path from the game directory; the last component is the file
// name and gets none. Double-byte characters are kept whole: a 0x5C that is the trail byte of
// one is part of the name. Failures are not reported; they show when the file is opened.
// `path` must hold its NUL within 260 bytes; joined paths that would not fit are not made.
void MakeDirs(const char* game_dir, const char* path);

// Writes an in-place entry's PatchBlock records (at `data`, `data_size` bytes) into `file`,
// which the caller opened with "r+b" and closes. Stops once the running position reaches
// `file_size`, or when the data ends. Returns 1 on success, 0 when a seek or write fails or a
// record reaches past the data. Never shortens the file; never flushes.
int WriteBlocks(FILE* file, uint32_t file_size, const unsigned char* data, uint32_t data_size);

// "%s\\%s" of `dir` and `rest` into `out` (260 bytes). False, with `out` left as the empty
// text, when the result would not fit 259 bytes.
bool JoinPath(char* out, const char* dir, const char* rest);

// The target path of entry `e` below `game_dir` into `out` (260 bytes): the path field, cut at
// its 260 bytes, joined as JoinPath does. False when it would not fit.
bool JoinTargetPath(char* out, const char* game_dir, const PatchEntry& e);
