// Runs of the engine for tests: a game directory, a package, the reports and the log line.
#pragma once

#include <string>
#include <vector>

#include "tests/support/recording_report.h"
#include "tests/support/temp_dir.h"
#include "tools/format/package_writer.h"

struct RunResult {
  int code = 0;
  int stop_flag = 0;
  std::vector<Reported> events;
};

// Sets game_dir to `dir` and runs ApplyPackage on `package` with a cleared stop flag.
RunResult RunPackage(const std::string& dir, const std::string& package);

// An update.ini with [Setting] Version=`version` (and Game=`game` when not empty), CR LF.
std::string UpdateIni(const std::string& version, const std::string& game = "");

// A stored package for base version 0.7.178 holding `entries`.
std::string StoredPackage(const std::vector<EntrySpec>& entries);

// A game directory at version 0.7.178.
void MakeGame(const TempDir& dir);

// `format` (one %s) filled with `path`.
std::string WithPath(const char* format, const std::string& path);

// The engine form of `rel` ('/' separated) below `dir`.
std::string EnginePath(const TempDir& dir, const std::string& rel);

// The last line written to the test process's update log (opened on first use).
std::string LastLogLine();

// What the block writer makes of `old`: each block seeks forward by its skip and writes its
// bytes, a gap past the end is zeros, nothing is shortened. A plain model, apart from the engine's.
std::string Patched(const std::string& old, const std::vector<BlockSpec>& blocks);

// An in-place entry of `blocks` for a target that holds `old`, with the release's digests:
// old_md5 of `old`, new_md5 and file_size of Patched(old, blocks).
EntrySpec InPlaceFor(const std::string& path, const std::string& old, const std::vector<BlockSpec>& blocks);

// A digest that is not empty, for in-place entries.
Digest SomeDigest(unsigned char seed = 1);
