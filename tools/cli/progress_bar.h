// A progress bar on stderr for long work at a terminal: one line, redrawn in place, the one bar
// every command draws ("LABEL [####....]  42%", without the label when it is empty).
#pragma once

#include <cstdint>
#include <string>

class ProgressBar {
 public:
  explicit ProgressBar(std::string label) : label_(std::move(label)) {}
  ~ProgressBar() { End(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Redraws the bar when the whole percent changed.
  void Draw(uint64_t done, uint64_t total);
  // The same with `detail` (such as "12/40 files") after the percentage, redrawn also when the
  // detail changed.
  void Draw(uint64_t done, uint64_t total, const std::string& detail);
  // Ends the bar's line, if one was drawn.
  void End();

 private:
  std::string label_;
  int shown_ = -1;
  std::string detail_;
};
