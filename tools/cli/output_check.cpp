// FinishOutput and WarnIfOutputLost on stdio's error indicator.
#include "tools/cli/output_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/cli/exit_codes.h"

namespace {

// True when a write to stdout failed at any time. The reason is known only when the final flush
// is the write that failed.
bool StdoutLost(std::string* reason) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (!flushed && errno != 0) *reason = std::string(" (") + std::strerror(errno) + ")";
  return !flushed || std::ferror(stdout) != 0;
}

}  // namespace

int FinishOutput(int status) {
  std::string reason;
  if (!StdoutLost(&reason)) return status;
  std::fprintf(stderr, "selfpatch: cannot write the report: standard output could not be written%s\n", reason.c_str());
  return kExitOutputLost;
}

void WarnIfOutputLost() {
  std::string reason;
  if (StdoutLost(&reason))
    std::fprintf(stderr, "selfpatch: warning: standard output could not be written%s; the run went on\n",
                 reason.c_str());
}
