// A front end for tests: records every report of a run in order.
#pragma once

#include <string>
#include <vector>

struct ReportEvent {
  enum Kind { kProgress, kError, kDone } kind;
  int position = 0;   // kProgress
  std::string text;   // kError, the CP936 bytes as sent
  bool operator==(const ReportEvent& o) const {
    return kind == o.kind && position == o.position && text == o.text;
  }
};

// The events since the last ClearReports().
const std::vector<ReportEvent>& RecordedReports();
void ClearReports();

ReportEvent Progress(int position);
ReportEvent Error(const std::string& text);
ReportEvent Done();

// Printer for readable failures.
void PrintTo(const ReportEvent& e, std::ostream* os);
