// The file-reading seam on Linux: fstat, and a private read-only mmap.
#include <sys/mman.h>
#include <sys/stat.h>

#include "tools/os/file_map.h"

FileIdentity IdentityOf(FILE* file) {
  FileIdentity id;
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0) return id;
  id.known = true;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  return id;
}

int64_t RegularFileSize(FILE* file, bool* directory) {
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0) return -1;
  *directory = S_ISDIR(st.st_mode);
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

const unsigned char* MapView(FILE* file, uint64_t size, void** handle) {
  *handle = nullptr;
  // A private view: no copy, and pages come in only as the payload is read.
  void* view = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, ::fileno(file), 0);
  return view == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(view);
}

void UnmapView(const unsigned char* view, uint64_t size, void* /*handle*/) {
  if (view != nullptr) ::munmap(const_cast<unsigned char*>(view), static_cast<size_t>(size));
}
