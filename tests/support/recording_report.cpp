// The recording implementation of the engine's reports.
#include "tests/support/recording_report.h"

#include <ostream>
#include <utility>

#include "engine/report.h"
#include "platform/platform.h"

namespace {
// Stands in for the front end: the engine's report calls append to one list shared by the whole
// program, which tests compare with events they build themselves. The list outlives a run, so it
// must be cleared between runs.
std::vector<Reported>& Events() {
  static std::vector<Reported> events;
  return events;
}
std::function<void(int)>& Hook() {
  static std::function<void(int)> hook;
  return hook;
}
}  // namespace

void SetProgressHook(std::function<void(int position)> hook) { Hook() = std::move(hook); }

void ReportProgress(int position) {
  // The hook runs first, so during the call the list does not yet hold this event.
  if (Hook()) Hook()(position);
  Events().push_back(Progress(position));
}
void ReportError(const char* text) { Events().push_back(Error(text)); }
void ReportDone() { Events().push_back(Done()); }

// A reference to the live list, not a copy: later reports and ClearReports change what it shows.
const std::vector<Reported>& RecordedReports() { return Events(); }
void ClearReports() { Events().clear(); }

Reported Progress(int position) { return {Reported::kProgress, position, {}}; }
Reported Error(const std::string& text) { return {Reported::kError, 0, text}; }
Reported Done() { return {Reported::kDone, 0, {}}; }

void PrintTo(const Reported& e, std::ostream* os) {
  switch (e.kind) {
    case Reported::kProgress:
      *os << "progress " << e.position;
      break;
    case Reported::kError:
      *os << "error \"" << PlatformCp936ToUtf8(e.text.c_str()) << "\"";
      break;
    case Reported::kDone:
      *os << "done";
      break;
  }
}
