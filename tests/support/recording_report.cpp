// The recording implementation of the engine's reports.
#include "tests/support/recording_report.h"

#include <ostream>

#include "engine/report.h"
#include "platform/platform.h"

namespace {
std::vector<ReportEvent>& Events() {
  static std::vector<ReportEvent> events;
  return events;
}
}  // namespace

void ReportProgress(int position) { Events().push_back(Progress(position)); }
void ReportError(const char* text) { Events().push_back(Error(text)); }
void ReportDone() { Events().push_back(Done()); }

const std::vector<ReportEvent>& RecordedReports() { return Events(); }
void ClearReports() { Events().clear(); }

ReportEvent Progress(int position) { return {ReportEvent::kProgress, position, {}}; }
ReportEvent Error(const std::string& text) { return {ReportEvent::kError, 0, text}; }
ReportEvent Done() { return {ReportEvent::kDone, 0, {}}; }

void PrintTo(const ReportEvent& e, std::ostream* os) {
  switch (e.kind) {
    case ReportEvent::kProgress: *os << "progress " << e.position; break;
    case ReportEvent::kError: *os << "error \"" << PlatformCp936ToUtf8(e.text.c_str()) << "\""; break;
    case ReportEvent::kDone: *os << "done"; break;
  }
}
