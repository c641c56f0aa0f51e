// Files read whole into memory (an installer's stub, a package to stamp).
#pragma once

#include <string>
#include <vector>

// The content of the file at `path` (a native path); false when it is missing, a directory,
// cannot be read to its end, or holds 4 GiB or more.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes);
