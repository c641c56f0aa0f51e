// The words every command's --json uses for the same facts, so that a script reads a version or
// a count of entries the same way from build, inspect, verify and make-installer (README,
// "JSON output").
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "engine/version.h"

// A version as the number the format holds (a x 1000000 + b x 1000 + c) under `key`, and as
// its text a.b.c under `key`_text.
inline void PutVersion(nlohmann::ordered_json* doc, const std::string& key, uint32_t version) {
  (*doc)[key] = version;
  (*doc)[key + "_text"] = VersionText(version);
}

// The entries of a package by kind, under the key "entry_counts".
inline nlohmann::ordered_json EntryCounts(uint64_t whole, uint64_t in_place, uint64_t skip) {
  return {{"total", whole + in_place + skip}, {"whole", whole}, {"in_place", in_place}, {"skip", skip}};
}
