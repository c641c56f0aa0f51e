// ProgressBar.
#include "tools/cli/progress_bar.h"

#include <cstdio>

#include "tools/os/os.h"

namespace {

// Draws a one-line bar on stderr and redraws only when the percentage or detail differs from what
// is shown. shown_ is -1 while no line is open: the first Draw marks the terminal line open, and
// End closes it and resets.
constexpr int kBarWidth = 40;

}  // namespace

void ProgressBar::Draw(uint64_t done, uint64_t total) { Draw(done, total, ""); }

void ProgressBar::Draw(uint64_t done, uint64_t total, const std::string& detail) {
  // A total of zero counts as complete, and done beyond total stays at 100; 3 of 8 gives 300 / 8 =
  // 37.
  const int percent = total == 0 ? 100 : static_cast<int>(done >= total ? 100 : done * 100 / total);
  if (percent == shown_ && detail == detail_) return;
  if (shown_ < 0) SetTerminalLineOpen(true);
  shown_ = percent;
  detail_ = detail;
  const int filled = percent * kBarWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  std::fprintf(stderr, "\r%s%s[%s] %3d%%%s%s", label_.c_str(), label_.empty() ? "" : " ", bar.c_str(), percent,
               detail.empty() ? "" : " ", detail.c_str());
  std::fflush(stderr);
}

void ProgressBar::End() {
  if (shown_ < 0) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  SetTerminalLineOpen(false);
  shown_ = -1;
}
