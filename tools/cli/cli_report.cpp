// ReportProgress, ReportError and ReportDone for the command line.
#include "tools/cli/cli_report.h"

#include <cstdio>
#include <string>

#include "engine/report.h"
#include "engine/texts.h"
#include "platform/platform.h"
#include "tools/cli/display.h"
#include "tools/cli/progress_bar.h"

namespace {

bool lines = true;
bool bar_drawn = false;
ProgressBar bar("");
bool bar_ended = false;  // a text followed the bar: no more drawing (the run's last 100 included)

void DrawBar(int position) {
  if (bar_ended) return;
  bar.Draw(static_cast<uint64_t>(position < 0 ? 0 : position > 100 ? 100 : position), 100);
}

void EndBar() {
  bar.End();
  bar_ended = true;
}

// The engine's texts that name a path, as formats with one %s.
const char* const kPathTexts[] = {kTextCreateFile, kTextOpenFile, kTextUpdateFile, kTextReplaceFile};

// One of the path texts as met in a report: its format, the words around the path, the path.
struct PathText {
  const char* format = nullptr;
  std::string prefix, path, suffix;
};

// `text` split so when it is one of the path texts; false otherwise.
bool PathOfText(const std::string& text, PathText* out) {
  for (const char* f : kPathTexts) {
    const std::string whole = f;
    const size_t at = whole.find("%s");
    const std::string prefix = whole.substr(0, at), suffix = whole.substr(at + 2);
    if (text.size() >= prefix.size() + suffix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
      *out = {f, prefix, text.substr(prefix.size(), text.size() - prefix.size() - suffix.size()), suffix};
      return true;
    }
  }
  return false;
}

// The toolkit's own line before a path text whose step failed in a system call: the step, the
// path and the system's reason, which the installer's text leaves out.
void PrintReason(const std::string& text) {
  const std::string reason = PlatformKeptFailure();
  PathText t;
  if (reason.empty() || !PathOfText(text, &t)) return;
  const char* step = t.format == kTextCreateFile ? "create" : t.format == kTextOpenFile ? "open" : "write";
  std::fprintf(stderr, "selfpatch apply: cannot %s %s: %s\n", step, DisplayPath(t.path).c_str(), reason.c_str());
}

// An engine text in UTF-8. The path inside an error text comes from the package and is shown
// through DisplayPath, so that its bytes cannot pose as the text around it (erase the line,
// print a success); the words around it are the engine's own. Any other text keeps its line
// breaks and nothing else of control.
std::string ShownText(const std::string& text) {
  PathText t;
  if (!PathOfText(text, &t)) return DisplayText(text);
  return PlatformCp936ToUtf8(t.prefix.c_str()) + DisplayPath(t.path) + PlatformCp936ToUtf8(t.suffix.c_str());
}

}  // namespace

void SetProgressOutput(bool progress_lines, bool progress_bar) {
  lines = progress_lines;
  bar_drawn = progress_bar;
}

void PrintText(const char* cp936) {
  std::string text = ShownText(cp936);
  text += '\n';
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void ReportProgress(int position) {
  if (bar_drawn) DrawBar(position);
  if (!lines) return;
  std::printf("progress %d\n", position);
  std::fflush(stdout);
}

void ReportError(const char* text) {
  EndBar();
  PrintReason(text);
  PrintText(text);
}

void ReportDone() {
  if (lines) {
    std::printf("done\n");
    std::fflush(stdout);
  }
  EndBar();
  PrintText(kTextSuccess);
}
