// A tree's update.ini as the installer reads it: [Setting] Version through the engine's
// profile reader and ParseVersion, and [Setting] Game.
#pragma once

#include <cstdint>
#include <string>

struct TreeVersion {
  int status = 0;     // kBuildOk or kBuildNoVersion
  std::string error;  // UTF-8, naming the tree by `label`
  uint32_t version = 0;
  std::string game;  // code page 936
};

// `root` is an absolute UTF-8 path; `label` "OLD_DIR" or "NEW_DIR".
TreeVersion ReadTreeVersion(const std::string& root, const char* label);
