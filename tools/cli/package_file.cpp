// ReadPackageFile.
#include "tools/cli/package_file.h"

#include <cstdint>
#include <cstdio>
#include <new>

bool ReadPackageFile(const std::string& path, std::vector<unsigned char>* bytes) {
  bytes->clear();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bool ok = true;
  try {
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      if (bytes->size() + n > UINT32_MAX) {
        ok = false;
        break;
      }
      bytes->insert(bytes->end(), chunk, chunk + n);
    }
    // A directory opens on Linux and fails at the first read.
    if (std::ferror(file)) ok = false;
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  std::fclose(file);
  if (!ok) bytes->clear();
  return ok;
}
