// Payloads for the seeds of the harnesses that apply packages: entry lists over the sandbox's
// files (fuzz_sandbox.h) that reach every step of the entry phase, each of its failures, and
// the whole-payload check's refusals.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> SeedPayloads();

// Each seed payload as a package at the sandbox's base version, compressed and stored in turn
// (the first one compressed when `compressed_first`).
std::vector<std::string> SeedPackages(bool compressed_first);
