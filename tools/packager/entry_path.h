// Entry paths from tree paths: UTF-8 names joined by '/' become code page 936 names joined by
// backslashes, within what the engine accepts and what a Windows file system can hold.
#pragma once

#include <cstddef>
#include <string>

#include "engine/path_limits.h"

// The longest entry path of each kind: the engine joins it to the game directory and a
// backslash within 259 bytes, and a whole file also needs room for ".tmp"; these leave room
// for a game directory of at least one byte.
constexpr size_t kMaxInPlacePath = kMaxTargetPath - 2;
constexpr size_t kMaxWholeFilePath = kMaxWholeFileTarget - 2;

// Sets `entry_path` to the code page 936 form of `tree_path` ("a/b.txt" -> "a\\b.txt") and
// returns "", or returns why it cannot be an entry path (the reason names no file; the
// caller does). Only the length limit that depends on the entry's kind is left to
// FitsEntryKind.
std::string ToEntryPath(const std::string& tree_path, std::string* entry_path);

// True when `entry_path` fits the limit of its kind.
bool FitsEntryKind(const std::string& entry_path, bool whole_file);

// The longest game directory (in bytes) that an entry path of this kind still fits.
size_t LongestGameDir(const std::string& entry_path, bool whole_file);

// `entry_path` as Windows compares names (every character upper-cased by its file-name table,
// windows_case.h): two paths with one folded form are one file there.
std::string FoldCase(const std::string& entry_path);
