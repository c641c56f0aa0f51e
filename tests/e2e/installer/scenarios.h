// The table of installer scenarios.
#pragma once

#include <cstddef>

#include "tests/e2e/installer/session.h"

struct Scenario {
  const char* name;
  void (*run)(const Context& context);
};

extern const Scenario kScenarios[];
extern const size_t kScenarioCount;
