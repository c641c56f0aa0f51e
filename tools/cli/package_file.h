// Reads a package file into memory as one block, the way the installer holds its resource.
#pragma once

#include <string>
#include <vector>

// The whole content of the file at `path` (a native path). False when the file is missing,
// cannot be read to its end, or is larger than a package can be (4 GiB - 1).
bool ReadPackageFile(const std::string& path, std::vector<unsigned char>* bytes);
