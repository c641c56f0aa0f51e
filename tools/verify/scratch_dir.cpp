// ScratchDir under the system's temporary directory.
#include "tools/verify/scratch_dir.h"

#include <chrono>
#include <system_error>

// Reserves numbered file names in one temporary directory, whose path in dir_ tells the destructor
// whether there is anything to remove; an error during removal is ignored.
ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string ScratchDir::NewFile() {
  std::error_code ec;
  if (dir_.empty()) {
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return "";
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      std::filesystem::path candidate =
          temp / ("selfpatch-verify-" + std::to_string(stamp) + "-" + std::to_string(attempt));
      // create_directory returns false for a directory that exists already, so only a newly made
      // one is adopted and otherwise the next number is tried.
      if (std::filesystem::create_directory(candidate, ec) && !ec) dir_ = candidate;
    }
    if (dir_.empty()) return "";
  }
  return (dir_ / ("result" + std::to_string(next_++))).string();
}
