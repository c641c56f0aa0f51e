// The refusal of a package that names its own file as a target.
//
// A stored payload is applied where it lies in the package's read-only view, so writing the
// package file (a whole-file replacement or an in-place block) would change the entries while
// they are being applied. A compressed payload is decompressed into memory of its own before
// the first write and is safe; so is a package read into memory from a pipe.
#pragma once

#include <cstdint>

#include "tools/os/package_file.h"

// The index of the first entry, other than a skip, whose target in `game_dir` (code page 936,
// as the engine takes it) is the file `package` holds a view of; -1 when there is none or the
// package is not held that way. Reads only what lies inside the package; opens no target that
// is not a regular file.
int64_t EntryTargetingThePackage(const PackageFile& package, const char* game_dir);
