// A progress bar on stderr for long work at a terminal: one line, redrawn in place.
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
  // Ends the bar's line, if one was drawn.
  void End();

 private:
  std::string label_;
  int shown_ = -1;
};
