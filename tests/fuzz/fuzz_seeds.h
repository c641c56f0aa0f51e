// Each harness writes its own seed inputs in code; the replay program runs them and their
// damaged forms, or writes them out as a starting corpus for libFuzzer.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> FuzzSeeds();
