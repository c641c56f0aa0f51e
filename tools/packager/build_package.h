// Builds a patch package from two game trees: every regular file of NEW_DIR that is new or
// differs from OLD_DIR becomes an entry (whole-file or in-place, whichever costs less in the
// compressed payload, or in raw bytes when it is stored),
// update.ini last, the others in the byte order of their code page 936 paths, so the same
// trees always give the same bytes.
//
// Files are read, digested and diffed by `jobs` workers at once, a chunk at a time, and the
// payload is streamed through its digest and the compressor into a temporary file beside the
// package, which is renamed into place only when complete: memory does not grow with the
// trees, and a failed build leaves no package behind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The result statuses, which are also the exit statuses of `selfpatch build`.
enum BuildStatus : int {
  kBuildOk = 0,
  kBuildUnreadable = 1,    // a tree, a file or the package location cannot be read or written
  kBuildNoVersion = 2,     // a tree has no readable update.ini with a valid [Setting] Version
  kBuildSameVersion = 3,   // NEW_DIR's version equals OLD_DIR's
  kBuildOtherGame = 4,     // NEW_DIR's [Setting] Game differs from OLD_DIR's (ignoring case)
  kBuildBadPath = 5,       // a path the package cannot hold (code page 936, limits, Windows names)
  kBuildFileVsFolder = 6,  // a file in one tree is a folder in the other
  kBuildTooLarge = 7,      // a file or the payload exceeds the format's 32-bit sizes
  kBuildDowngrade = 8,     // NEW_DIR's version is lower than OLD_DIR's, and no downgrade was asked for
};

struct BuildProgress {
  enum class Phase { kDiff, kWrite } phase = Phase::kDiff;
  uint64_t files_done = 0;  // kDiff: files of NEW_DIR compared so far
  uint64_t files_total = 0;
  uint64_t bytes_done = 0;   // kWrite: payload bytes compressed (or stored) so far
  uint64_t bytes_total = 0;  // the payload's size
};

struct BuildOptions {
  bool stored = false;           // payload stored, not compressed
  bool keep_unchanged = false;   // unchanged files as in-place entries with equal digests and no data
  bool raw_choice = false;       // whole or in-place by raw size alone, as a stored payload is (for comparisons)
  bool allow_downgrade = false;  // build a package whose NEW_DIR version is lower than OLD_DIR's
  unsigned jobs = 0;             // 0: one per core
  // Called on the calling thread now and then: at the start of writing, and at the end of
  // each phase.
  std::function<void(const BuildProgress&)> progress;
};

// Something the package cannot express, or a doubt, reported and not silently dropped.
struct BuildNote {
  enum class Kind {
    kOnlyInOld,
    kSymlink,
    kEmptyFolder,
    kSpecialFile,
    kLowerVersion,
    kHardLink,            // a file with more than one name, in OLD_DIR or NEW_DIR
    kOverInstallerLimit,  // the package is larger than an installer can carry
  } kind;
  std::string path;     // the tree path (UTF-8, '/'), empty for kLowerVersion and kOverInstallerLimit
  std::string message;  // one line, UTF-8 (paths as they are: escape before printing)
};

struct BuildSummary {
  uint32_t base_version = 0;   // OLD_DIR's version
  uint32_t new_version = 0;    // NEW_DIR's version
  uint64_t whole_new = 0;      // whole-file entries for files OLD_DIR does not have
  uint64_t whole_changed = 0;  // whole-file entries replacing a file (update.ini included)
  uint64_t in_place = 0;       // in-place entries with blocks
  uint64_t unchanged = 0;      // files left out, or kept as entries without data
  uint64_t blocks = 0;
  uint64_t changed_bytes = 0;  // bytes the package writes into files
  uint64_t payload_size = 0;
  uint64_t package_size = 0;
  size_t longest_game_dir = 0;  // bytes; a longer game directory breaks some entry's path limit
  double seconds = 0;
  unsigned jobs = 0;
};

struct BuildResult {
  int status = kBuildOk;  // kBuildOk, else one of BuildStatus
  std::string error;      // one line, UTF-8, when status is not kBuildOk
  std::vector<BuildNote> notes;
  BuildSummary summary;
};

// `old_dir`, `new_dir` and `package_path` as the command line has them (UTF-8 on Linux, the
// ANSI code page on Windows).
BuildResult BuildPackage(const std::string& old_dir, const std::string& new_dir, const std::string& package_path,
                         const BuildOptions& options);
