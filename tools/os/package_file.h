// A package file held in memory as one block, the way the installer holds its resource: mapped
// where the file can be mapped, otherwise read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/os/os.h"

class PackageFile {
 public:
  PackageFile() = default;
  ~PackageFile();
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  // Maps or reads the file at `path` (a native path). False, holding nothing, when the file is
  // missing, a directory, cannot be read to its end, or is larger than a package can be
  // (4 GiB - 1); failure() then says which, in English.
  bool Open(const std::string& path);

  // Why the last Open failed, e.g. "the file has 4294967296 bytes; a package holds at most
  // 4294967295 (4 GiB - 1)"; empty after a success.
  const std::string& failure() const { return failure_; }

  // True when the last Open failed because the file is larger than 4 GiB - 1 bytes.
  bool too_large() const { return too_large_; }

  const unsigned char* data() const { return mapped_ != nullptr ? mapped_ : read_.data(); }
  uint32_t size() const { return size_; }

  // True when the bytes are a mapping of the file rather than a copy read into memory: then a
  // write to the file would change them.
  bool mapped() const { return mapped_ != nullptr; }

  // Which file was opened (known for files, not for what has no identity to ask).
  const FileIdentity& identity() const { return identity_; }

 private:
  void Close();

  const unsigned char* mapped_ = nullptr;
  void* map_handle_ = nullptr;
  std::vector<unsigned char> read_;  // for what cannot be mapped: pipes, devices
  uint32_t size_ = 0;
  std::string failure_;
  bool too_large_ = false;
  FileIdentity identity_;
};
