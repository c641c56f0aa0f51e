// ReadWholeFile and WriteFileWhole.
#include "tools/cli/whole_file.h"

#include <cstdio>

#include "tools/cli/package_file.h"
#include "tools/os/console.h"

namespace {

bool WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool flushed = std::fflush(file) == 0;
  return (std::fclose(file) == 0) && written && flushed;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes) {
  PackageFile file;
  if (!file.Open(path)) return false;
  bytes->assign(file.data(), file.data() + file.size());
  return true;
}

bool WriteFileWhole(const std::string& path, const std::vector<unsigned char>& bytes, std::string* why) {
  const std::string temporary = path + ".tmp";
  std::vector<unsigned char> read_back;
  if (!WriteAll(temporary, bytes)) {
    *why = "cannot write " + temporary;
  } else if (!ReadWholeFile(temporary, &read_back) || read_back != bytes) {
    *why = temporary + " does not read back as written";
  } else {
    if (RenameReplacing(temporary, path)) return true;
    *why = "cannot rename " + temporary + " to " + path;
  }
  std::remove(temporary.c_str());
  return false;
}
