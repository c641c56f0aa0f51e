// Console and argument text on Linux: UTF-8 arguments, iconv to code page 936.
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

#include "tools/os/console.h"

void PrepareStandardStreams() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Opened for reading only: writes fail (EBADF), which the commands then report.
    int placeholder = ::open("/dev/null", O_RDONLY);
    if (placeholder >= 0 && placeholder != fd) {
      ::dup2(placeholder, fd);
      ::close(placeholder);
    }
  }
}

bool StdoutIsTerminal() { return isatty(fileno(stdout)) != 0; }

bool ArgumentToCp936(const std::string& argument, std::string* cp936) {
  iconv_t cd = iconv_open("CP936", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Every UTF-8 character takes at most as many bytes in code page 936.
  std::vector<char> out(argument.size() + 1);
  char* src = const_cast<char*>(argument.data());
  size_t src_left = argument.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || src_left != 0) return false;
  cp936->assign(out.data(), static_cast<size_t>(dst - out.data()));
  return true;
}

std::string ArgumentToUtf8(const std::string& argument) { return argument; }

FILE* OpenForWritingNoWait(const std::string& path) {
  // O_NONBLOCK makes the open of a FIFO without a reader fail with ENXIO instead of waiting;
  // once open, writes block as fopen's would.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  const int flags = ::fcntl(fd, F_GETFL);
  FILE* file = flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : ::fdopen(fd, "w");
  if (file == nullptr) ::close(fd);
  return file;
}

