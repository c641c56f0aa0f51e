// A front end for tests: records every report of a run in order.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct Reported {
  enum Kind { kProgress, kError, kDone } kind;
  int position = 0;  // kProgress
  std::string text;  // kError, the CP936 bytes as sent
  bool operator==(const Reported& o) const { return kind == o.kind && position == o.position && text == o.text; }
};

// The events since the last ClearReports().
const std::vector<Reported>& RecordedReports();
void ClearReports();

Reported Progress(int position);
Reported Error(const std::string& text);
Reported Done();

// Called at every progress report, before it is recorded (null: nothing); lets a test change
// the game directory between two steps of a run.
void SetProgressHook(std::function<void(int position)> hook);

// Printer for readable failures.
void PrintTo(const Reported& e, std::ostream* os);
