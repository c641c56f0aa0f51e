// ReportProgress, ReportError and ReportDone for the command line.
#include "tools/cli/cli_report.h"

#include <cstdio>
#include <string>

#include "engine/report.h"
#include "engine/texts.h"
#include "platform/platform.h"

namespace {

constexpr int kBarWidth = 40;

ProgressStyle style = ProgressStyle::kLines;
bool bar_open = false;   // the bar's line is on the terminal and not yet ended
bool bar_ended = false;  // a text followed the bar: no more drawing (the run's last 100 included)

void DrawBar(int position) {
  if (bar_ended) return;
  int clamped = position < 0 ? 0 : position > 100 ? 100 : position;
  int filled = clamped * kBarWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), clamped);
  std::fflush(stderr);
  bar_open = true;
}

void EndBar() {
  if (bar_open) std::fputc('\n', stderr);
  bar_open = false;
  bar_ended = true;
}

}  // namespace

void SetProgressStyle(ProgressStyle s) { style = s; }

void PrintText(const char* cp936) {
  std::string text = PlatformCp936ToUtf8(cp936);
  text += '\n';
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void ReportProgress(int position) {
  if (style == ProgressStyle::kBar) {
    DrawBar(position);
    return;
  }
  std::printf("progress %d\n", position);
  std::fflush(stdout);
}

void ReportError(const char* text) {
  EndBar();
  PrintText(text);
}

void ReportDone() {
  if (style == ProgressStyle::kLines) {
    std::printf("done\n");
    std::fflush(stdout);
  }
  EndBar();
  PrintText(kTextSuccess);
}
