// PackageFile: a read-only view of a regular file, a whole read of anything else.
#include "tools/os/package_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

constexpr uint64_t kMaxPackageSize = UINT32_MAX;

std::string TooLarge(const std::string& size) {
  return "the file has " + size + " bytes; a package holds at most 4294967295 (4 GiB - 1)";
}

enum class ReadOutcome { kOk, kTooLarge, kFailed };

// The whole stream into `bytes`, growing it as it comes (a pipe has no size to ask for). Large
// reads keep the round trips few. Sets `failure` when it cannot.
ReadOutcome ReadStream(FILE* file, std::vector<unsigned char>* bytes, std::string* failure) {
  constexpr size_t kChunk = size_t{1} << 20;
  try {
    for (;;) {
      size_t used = bytes->size();
      // One chunk more than a package can hold shows a stream that is too long.
      if (used > kMaxPackageSize) {
        *failure = TooLarge("more than 4294967295");
        return ReadOutcome::kTooLarge;
      }
      if (used + kChunk > bytes->capacity()) bytes->reserve(used * 2 > kChunk ? used * 2 : kChunk);
      bytes->resize(used + kChunk);
      size_t n = std::fread(bytes->data() + used, 1, kChunk, file);
      bytes->resize(used + n);
      if (n < kChunk) break;
    }
  } catch (const std::exception&) {  // bad_alloc, or a length this process cannot hold
    *failure = "not enough memory to read it";
    return ReadOutcome::kFailed;
  }
  if (bytes->size() > kMaxPackageSize) {
    *failure = TooLarge(std::to_string(bytes->size()));
    return ReadOutcome::kTooLarge;
  }
  // A directory opens on Linux and fails at the first read.
  if (std::ferror(file)) {
    *failure = "read error";
    return ReadOutcome::kFailed;
  }
  return ReadOutcome::kOk;
}

}  // namespace

PackageFile::~PackageFile() { Close(); }

void PackageFile::Close() {
  UnmapView(mapped_, size_, map_handle_);
  mapped_ = nullptr;
  map_handle_ = nullptr;
  identity_ = FileIdentity{};
  read_.clear();
  read_.shrink_to_fit();
  size_ = 0;
}

bool PackageFile::Open(const std::string& path) {
  Close();
  failure_.clear();
  too_large_ = false;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    failure_ = std::strerror(errno);
    return false;
  }
  bool directory = false;
  const int64_t file_size = RegularFileSize(file, &directory);
  bool ok = true;
  if (directory) {
    failure_ = "it is a directory";
    ok = false;
  } else if (file_size > static_cast<int64_t>(kMaxPackageSize)) {
    // Refused by its size alone: nothing of it is read, and its length is never cut to 32 bits.
    failure_ = TooLarge(std::to_string(file_size));
    too_large_ = true;
    ok = false;
  }
  if (ok && file_size > 0) {
    // A read-only view: no copy, and pages come in only as the payload is read.
    mapped_ = MapView(file, static_cast<uint64_t>(file_size), &map_handle_);
    if (mapped_ != nullptr) size_ = static_cast<uint32_t>(file_size);
  }
  // Pipes, devices, empty files and files the system refuses to map are read instead.
  if (ok && mapped_ == nullptr) {
    const ReadOutcome outcome = ReadStream(file, &read_, &failure_);
    ok = outcome == ReadOutcome::kOk;
    too_large_ = outcome == ReadOutcome::kTooLarge;
    size_ = static_cast<uint32_t>(read_.size());
  }
  if (ok) identity_ = IdentityOf(file);
  std::fclose(file);
  if (!ok) Close();
  return ok;
}
