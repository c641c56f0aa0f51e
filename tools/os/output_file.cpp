// The target-neutral part of the output writer and the input file: the read-back check, and
// the clean-up on destruction; whether a terminal line is open, which the interrupt handlers read.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

#include "tools/os/os.h"

namespace {

volatile sig_atomic_t terminal_line_open = 0;

}  // namespace

void SetTerminalLineOpen(bool open) {
  static bool installed = false;
  if (open && !installed) {
    RemoveUnfinishedOutputOnInterrupt();
    installed = true;
  }
  terminal_line_open = open ? 1 : 0;
}

bool TerminalLineOpen() { return terminal_line_open != 0; }

InputFile::~InputFile() { Close(); }

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Holds(const void* data, size_t size) {
  if (handle_ == -1) return false;
  const int64_t length = WrittenLength();
  if (length < 0) return Fail("read back", final_path_);
  if (static_cast<uint64_t>(length) != size) {
    error_ = final_path_ + " does not read back as written";
    return false;
  }
  std::vector<unsigned char> chunk(1 << 20);
  const unsigned char* want = static_cast<const unsigned char*>(data);
  for (size_t at = 0; at < size;) {
    const size_t n = std::min(chunk.size(), size - at);
    const int64_t got = ReadBackAt(at, chunk.data(), n);
    if (got < 0) return Fail("read back", final_path_);
    if (got == 0 || std::memcmp(chunk.data(), want + at, static_cast<size_t>(got)) != 0) {
      error_ = final_path_ + " does not read back as written";
      return false;
    }
    at += static_cast<size_t>(got);
  }
  return true;
}
