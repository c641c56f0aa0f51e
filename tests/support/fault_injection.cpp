// The wrapped C library calls: pass through, or fail from the armed call on.
#include "tests/support/fault_injection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>

extern "C" {
int __real_open(const char* path, int flags, ...);
ssize_t __real_write(int fd, const void* data, size_t size);
size_t __real_fwrite(const void* data, size_t size, size_t count, FILE* file);
int __real_close(int fd);
int __real_fclose(FILE* file);
ssize_t __real_copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t size,
                               unsigned int flags);
int __real_mkdir(const char* path, mode_t mode);
}

namespace {

bool armed = false;
FaultOp armed_op = FaultOp::kOpen;
int fail_from = 0;
int calls = 0;

// Counts a call of `op`; true when it is to fail (errno is then set to `error`).
bool Fails(FaultOp op, int error) {
  if (!armed || op != armed_op) return false;
  ++calls;
  if (fail_from == 0 || calls < fail_from) return false;
  errno = error;
  return true;
}

}  // namespace

void ArmFault(FaultOp op, int n) {
  armed = true;
  armed_op = op;
  fail_from = n;
  calls = 0;
}

void DisarmFaults() { armed = false; }

int FaultCalls() { return calls; }

const char* FaultName(FaultOp op) {
  switch (op) {
    case FaultOp::kOpen:
      return "open";
    case FaultOp::kWrite:
      return "write";
    case FaultOp::kClose:
      return "close";
    case FaultOp::kCopy:
      return "copy";
    case FaultOp::kMkdir:
      return "mkdir";
  }
  return "?";
}

extern "C" {

int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (Fails(FaultOp::kOpen, EACCES)) return -1;
  return __real_open(path, flags, mode);
}

ssize_t __wrap_write(int fd, const void* data, size_t size) {
  if (Fails(FaultOp::kWrite, ENOSPC)) return -1;
  return __real_write(fd, data, size);
}

size_t __wrap_fwrite(const void* data, size_t size, size_t count, FILE* file) {
  if (Fails(FaultOp::kWrite, ENOSPC)) return 0;
  return __real_fwrite(data, size, count, file);
}

int __wrap_close(int fd) {
  const bool fail = Fails(FaultOp::kClose, EIO);
  const int rc = __real_close(fd);
  if (!fail) return rc;
  errno = EIO;
  return -1;
}

int __wrap_fclose(FILE* file) {
  const bool fail = Fails(FaultOp::kClose, EIO);
  const int rc = __real_fclose(file);
  if (!fail) return rc;
  errno = EIO;
  return EOF;
}

ssize_t __wrap_copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t size,
                               unsigned int flags) {
  if (Fails(FaultOp::kCopy, EIO)) return -1;
  return __real_copy_file_range(in, in_offset, out, out_offset, size, flags);
}

int __wrap_mkdir(const char* path, mode_t mode) {
  if (Fails(FaultOp::kMkdir, EACCES)) return -1;
  return __real_mkdir(path, mode);
}

// The one-second waits between copy tries pass at once: a test of every call would otherwise
// wait three seconds for each copy it fails.
int __wrap_nanosleep(const struct timespec*, struct timespec*) { return 0; }

}  // extern "C"
