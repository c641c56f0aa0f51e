// PackageFile: a read-only mapping of a regular file, a whole read of anything else.
#include "tools/cli/package_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// The size of an open regular file; -1 for anything else (a pipe, a device) or on failure.
int64_t RegularFileSize(FILE* file, bool* directory) {
#ifdef _WIN32
  struct _stati64 st;
  if (::_fstati64(::_fileno(file), &st) != 0) return -1;
  *directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
  return (st.st_mode & _S_IFMT) == _S_IFREG ? static_cast<int64_t>(st.st_size) : -1;
#else
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0) return -1;
  *directory = S_ISDIR(st.st_mode);
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
#endif
}

}  // namespace

PackageFile::~PackageFile() { Close(); }

void PackageFile::Close() {
#ifndef _WIN32
  if (mapped_ != nullptr) ::munmap(const_cast<unsigned char*>(mapped_), size_);
#endif
  mapped_ = nullptr;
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
#ifndef _WIN32
  if (ok && file_size > 0) {
    // A private read-only view: no copy, and pages come in only as the payload is read.
    void* view = ::mmap(nullptr, static_cast<size_t>(file_size), PROT_READ, MAP_PRIVATE, ::fileno(file), 0);
    if (view != MAP_FAILED) {
      mapped_ = static_cast<const unsigned char*>(view);
      size_ = static_cast<uint32_t>(file_size);
    }
  }
#endif
  // Pipes, devices, empty files and files the system refuses to map are read instead.
  if (ok && mapped_ == nullptr) {
    const ReadOutcome outcome = ReadStream(file, &read_, &failure_);
    ok = outcome == ReadOutcome::kOk;
    too_large_ = outcome == ReadOutcome::kTooLarge;
    size_ = static_cast<uint32_t>(read_.size());
  }
  std::fclose(file);
  if (!ok) Close();
  return ok;
}
