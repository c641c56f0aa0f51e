// What the CLI's process tests share: scratch directories, runs of the built selfpatch,
// game directories, packages and the expected texts in UTF-8.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tools/format/package_writer.h"

// The update log's line end: text mode writes "\n" as "\r\n" on Windows.
#ifdef _WIN32
constexpr const char* kLogLineEnd = "\r\n";
#else
constexpr const char* kLogLineEnd = "\n";
#endif

// update.ini of a game directory at 0.7.178 for the game "kv".
constexpr const char* kIni = "[Setting]\r\nGame=kv\r\nVersion=0.7.178\r\n";
constexpr uint32_t kVersion = 7178;

// A game directory, a working directory (where update.log lands and packages are kept) and
// runs of selfpatch in it.
class CliFixture {
 protected:
  // Runs `selfpatch args...` with the working directory `work`; with `terminal`, stdout and
  // stderr are terminals as at a person's console (each its own, Linux only).
  ProcessResult RunCli(const std::vector<std::string>& args, bool terminal = false) const;
  // The same with each stream a terminal or a file on its own.
  ProcessResult RunCliOn(const std::vector<std::string>& args, bool stdout_terminal, bool stderr_terminal) const;

  // Writes `bytes` as a package file in `work`; returns the path to pass on the command line.
  std::string WritePackage(const std::string& bytes, const std::string& name = "patch.bin") const;

  // `selfpatch apply PACKAGE GAME_DIR` with a package of `bytes`.
  ProcessResult Apply(const std::string& bytes, const std::vector<std::string>& options = {}) const;

  TempDir game;
  TempDir work;
};

// A package for `kVersion` holding `entries`, compressed unless `compressed` is false.
std::string PackageOf(const std::vector<EntrySpec>& entries, bool compressed = true);

// A text of engine/texts.h by name, in UTF-8, with its %s replaced by `path`.
std::string Utf8Text(const std::string& name, const std::string& path = "");

// `dir` joined with an entry's path the way the engine joins them: with a backslash.
std::string EngineJoin(const std::string& dir, const std::string& path);

// The progress lines of a run: "progress N\n" for each position.
std::string ProgressLines(const std::vector<int>& positions);
