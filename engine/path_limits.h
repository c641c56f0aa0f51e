// The path limits the installer works within: its Windows path buffers and the names in them.
// Every layer that holds a path to them (the whole-package check, MakeDirs, verify, the
// builder, the command line) takes them from here.
#pragma once

#include <cstddef>

constexpr unsigned kPathSize = 260;                         // a path buffer: 259 bytes and the NUL
constexpr size_t kMaxTargetPath = kPathSize - 1;            // 259: a target joined to the game directory
constexpr size_t kMaxWholeFileTarget = kMaxTargetPath - 4;  // 255: a whole file leaves room for ".tmp"
constexpr size_t kMaxNameBytes = 255;                       // one name between separators
