// Files read whole into memory, and written whole or not at all: a temporary file beside the
// target, read back, then renamed.
#pragma once

#include <string>
#include <vector>

// The content of the file at `path` (a native path); false when it is missing, a directory,
// cannot be read to its end, or holds 4 GiB or more.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes);

// Writes `bytes` to `path` + ".tmp", reads that back and compares, then renames it to `path`
// (replacing a file there). On failure nothing is left at the temporary name, `path` is as it
// was, and `why` says which step failed.
bool WriteFileWhole(const std::string& path, const std::vector<unsigned char>& bytes, std::string* why);
