// installer-driver SCENARIO WORK_DIR DEMO_DIR NAME=INSTALLER...: runs one scenario against the
// installer executables and writes its verdict, "pass" or "fail", to WORK_DIR\verdict (the
// program runs on a Wine desktop of its own, whose starter does not pass exit codes on).
// installer-driver --list: prints the name of every scenario, one per line.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/e2e/installer/checks.h"
#include "tests/e2e/installer/game_fixture.h"
#include "tests/e2e/installer/scenarios.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (size_t i = 0; i < kScenarioCount; ++i) std::printf("%s\n", kScenarios[i].name);
    return 0;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: installer-driver SCENARIO WORK_DIR DEMO_DIR NAME=INSTALLER... | --list\n");
    return 2;
  }
  Context context;
  context.work = FullPath(argv[2]);
  context.demo = FullPath(argv[3]);
  for (int i = 4; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    if (eq != nullptr) context.installers[std::string(argv[i], static_cast<size_t>(eq - argv[i]))] = FullPath(eq + 1);
  }

  const Scenario* scenario = nullptr;
  for (size_t i = 0; i < kScenarioCount; ++i)
    if (std::strcmp(kScenarios[i].name, argv[1]) == 0) scenario = &kScenarios[i];
  if (scenario == nullptr) {
    Check(false, std::string("known scenario: ") + argv[1]);
  } else {
    Note(std::string("scenario ") + scenario->name + " in " + context.work);
    scenario->run(context);
  }
  const bool passed = FailedChecks() == 0;
  std::printf("%s: %s\n", argv[1], passed ? "passed" : "FAILED");
  WriteFileBytes(context.work + "\\verdict", passed ? "pass" : "fail");
  return passed ? 0 : 1;
}
