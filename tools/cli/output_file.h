// Writes a file whole or not at all: a temporary file beside it, read back, then renamed.
#pragma once

#include <string>
#include <vector>

// Writes `bytes` to `path` + ".tmp", reads that back and compares, then renames it to `path`
// (replacing a file there). On failure nothing is left at the temporary name, `path` is as it
// was, and `why` says which step failed.
bool WriteFileWhole(const std::string& path, const std::vector<unsigned char>& bytes, std::string* why);
