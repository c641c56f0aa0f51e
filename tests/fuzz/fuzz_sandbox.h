// A private game directory for one fuzz input, with a sibling directory and files in the
// parent that no run may touch, and the engine's promises checked after each run:
// - nothing outside the game directory is created, changed or removed;
// - exactly one outcome is reported (one error or one done), done exactly on success;
// - a refused package (any failure before the entry phase) leaves the game directory as it
//   was and reports no position past 10;
// - positions never go back, and the entry phase always ends with 100.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "tests/support/engine_run.h"
#include "tests/support/temp_dir.h"

// What the sandbox's game directory holds at the start; seeds name these files.
constexpr const char* kSandboxVersion = "0.7.178";
constexpr uint32_t kSandboxBaseVersion = 7178;
extern const char* const kSandboxFiles[][2];  // {relative path, content}, ends with {nullptr, nullptr}
constexpr const char* kSandboxReadOnly = "ro.dat";

// True when `package` would make the engine allocate a payload buffer of more than 1 MiB: a
// readable header of a compressed package with such a payload_size. Such claims are allowed
// (up to 4 GiB - 1), but under ASan each one costs about a second of shadow memory work, and
// no input of a fuzzer's size can decompress to that much with a matching digest: harnesses
// leave them out instead of running at a few inputs a second.
bool ClaimsLargePayload(const unsigned char* package, size_t size);

// Relative path -> type, permissions and (for files) content, not following links.
using Tree = std::map<std::string, std::string>;
Tree SnapshotTree(const std::string& dir);

// The update.ini Version that a package with `base_version` applies to: its text a.b.c; the
// empty text for the all-ones number, which an unreadable version compares equal to (the
// sandbox then has no update.ini); false when no version can match it.
bool VersionFor(uint32_t base_version, std::string* text);

class FuzzSandbox {
 public:
  // `version` becomes update.ini's [Setting] Version; nullptr: no update.ini at all.
  explicit FuzzSandbox(const char* version = kSandboxVersion);

  // A game directory that is a copy of the tree at `path` (native) instead.
  struct CopyOf {
    std::string path;
  };
  explicit FuzzSandbox(const CopyOf& game_tree);

  // The native path of the game directory.
  const std::string& game() const { return game_; }

  // Everything in the sandbox, the game directory included.
  Tree Snapshot() const { return SnapshotTree(root_.native()); }

  // True while the tree is as it was made: no run yet, or the last run left it so.
  bool pristine() const { return pristine_; }

  // Runs ApplyPackage on `game()` (followed by a backslash when `trailing_separator`), then
  // checks every promise above; a broken one ends the process.
  RunResult Apply(const unsigned char* package, size_t size, bool trailing_separator = false);
  RunResult Apply(const std::string& package, bool trailing_separator = false) {
    return Apply(reinterpret_cast<const unsigned char*>(package.data()), package.size(), trailing_separator);
  }

 private:
  void AddSentinels();

  TempDir root_;
  std::string game_;
  std::optional<Tree> made_;  // the tree before the first run
  bool pristine_ = true;
};

// The sandbox for the next input, update.ini at `version` (nullptr: none): the previous input's
// when its run left the tree as it was made and the version is the same, a fresh one otherwise.
// Making and removing the tree costs more than a run that ends at the package check, as most
// inputs do; every run is still checked against the tree it started from.
FuzzSandbox& NextSandbox(const char* version = kSandboxVersion);
