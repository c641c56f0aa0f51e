// ReadWholeFile.
#include "tools/cli/whole_file.h"

#include "tools/os/package_file.h"

// Copies a file into a vector through PackageFile; when opening fails, the vector is left
// untouched.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes) {
  PackageFile file;
  if (!file.Open(path)) return false;
  bytes->assign(file.data(), file.data() + file.size());
  return true;
}
