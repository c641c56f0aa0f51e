// What reading a package file needs of the operating system: the size and identity of an open
// file, and a read-only view of it. One implementation per target: file_map_posix.cpp,
// file_map_win32.cpp.
#pragma once

#include <cstdint>
#include <cstdio>

// Which file an open stream is, as the system counts files: two streams of the same file (by
// any name or link) have equal identities.
struct FileIdentity {
  bool known = false;
  uint64_t volume = 0;
  uint64_t index = 0;

  bool operator==(const FileIdentity& other) const {
    return known && other.known && volume == other.volume && index == other.index;
  }
};

FileIdentity IdentityOf(FILE* file);

// The size of an open regular file; -1 for anything else (a pipe, a device) or on failure.
// `*directory` is set when the stream is a directory.
int64_t RegularFileSize(FILE* file, bool* directory);

// A read-only view of the first `size` bytes (at least 1) of the open regular `file`, which
// may be closed afterwards; null when the system refuses. `*handle` is what UnmapView needs.
const unsigned char* MapView(FILE* file, uint64_t size, void** handle);
void UnmapView(const unsigned char* view, uint64_t size, void* handle);
