// CopyFileData: copy_file_range, with a large-buffer copy where the kernel refuses it.
#include "platform/posix_copy.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <new>

namespace {

// Large enough that the copy of a big file costs few calls, small enough to stay cheap.
constexpr size_t kBufferSize = size_t{4} << 20;
constexpr size_t kRangeSize = size_t{1} << 30;

bool WriteAll(int to, const char* data, size_t size) {
  while (size > 0) {
    ssize_t w = ::write(to, data, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    data += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

bool CopyThroughBuffer(int from, int to) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
  if (!buffer) {
    errno = ENOMEM;
    return false;
  }
  for (;;) {
    ssize_t n = ::read(from, buffer.get(), kBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, buffer.get(), static_cast<size_t>(n))) return false;
  }
}

// The errors with which the kernel declines a copy it cannot make between these descriptors,
// before anything was copied.
bool Refused(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
         error == EPERM || error == ETXTBSY;
}

}  // namespace

bool CopyFileData(int from, int to) {
  for (bool first = true;; first = false) {
    ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, kRangeSize, 0);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    // Some files report no size (those of /proc, for one): a first call that copies nothing
    // leaves the end to a read.
    if (n == 0) return first ? CopyThroughBuffer(from, to) : true;
    if (first && Refused(errno)) return CopyThroughBuffer(from, to);
    return false;
  }
}
