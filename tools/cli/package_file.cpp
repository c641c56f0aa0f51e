// PackageFile: a read-only mapping of a regular file, a whole read of anything else.
#include "tools/cli/package_file.h"

#include <cstdio>
#include <new>

#ifndef _WIN32
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr uint64_t kMaxPackageSize = UINT32_MAX;

// The whole stream into `bytes`, growing it as it comes (a pipe has no size to ask for). Large
// reads keep the round trips few.
bool ReadStream(FILE* file, std::vector<unsigned char>* bytes) {
  constexpr size_t kChunk = size_t{1} << 20;
  try {
    for (;;) {
      size_t used = bytes->size();
      if (used + kChunk > bytes->capacity()) bytes->reserve(used * 2 > kChunk ? used * 2 : kChunk);
      bytes->resize(used + kChunk);
      size_t n = std::fread(bytes->data() + used, 1, kChunk, file);
      bytes->resize(used + n);
      if (bytes->size() > kMaxPackageSize) return false;
      if (n < kChunk) break;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A directory opens on Linux and fails at the first read.
  return !std::ferror(file);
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
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bool ok = true;
  bool read = true;
#ifndef _WIN32
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
    ok = read = false;
  } else if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxPackageSize) {
    ok = read = false;
  } else if (S_ISREG(st.st_mode) && st.st_size > 0) {
    // A private read-only view: no copy, and pages come in only as the payload is read.
    void* view = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, ::fileno(file), 0);
    if (view != MAP_FAILED) {
      mapped_ = static_cast<const unsigned char*>(view);
      size_ = static_cast<uint32_t>(st.st_size);
      read = false;
    }
  }
#endif
  // Pipes, devices, empty files and files the system refuses to map are read instead.
  if (read) {
    ok = ReadStream(file, &read_);
    size_ = static_cast<uint32_t>(read_.size());
  }
  std::fclose(file);
  if (!ok) Close();
  return ok;
}
