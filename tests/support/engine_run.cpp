// Engine runs for tests.
#include "tests/support/engine_run.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/apply_package.h"
#include "engine/game_dir.h"
#include "support/update_log.h"

namespace {

// The directory and path are made on the first call and last until the process ends, so EnsureLog
// and LastLogLine name the same file.
const std::string& LogPath() {
  static TempDir dir;
  static std::string path = dir.native() + "/update.log";
  return path;
}

void EnsureLog() {
  static bool opened = false;
  if (!opened) {
    LogOpen(LogPath().c_str());
    opened = true;
  }
}

}  // namespace

// game_dir, the reports and the log are shared by the whole process, so runs must not overlap.
// Clearing the reports first keeps those of an earlier run out of events.
RunResult RunPackage(const std::string& dir, const std::string& package) {
  EnsureLog();
  std::memset(game_dir, 0, sizeof game_dir);
  // The last byte stays zero and ends the string; a longer dir is cut short.
  std::strncpy(game_dir, dir.c_str(), sizeof game_dir - 1);
  ClearReports();
  RunResult r;
  r.code = ApplyPackage(reinterpret_cast<const unsigned char*>(package.data()), static_cast<uint32_t>(package.size()),
                        &r.stop_flag);
  r.events = RecordedReports();
  return r;
}

std::string UpdateIni(const std::string& version, const std::string& game) {
  std::string ini = "[Setting]\r\n";
  if (!game.empty()) ini += "Game=" + game + "\r\n";
  ini += "Version=" + version + "\r\n";
  return ini;
}

std::string StoredPackage(const std::vector<EntrySpec>& entries) {
  PackageParts layout;
  // 7178 stands for the 0.7.178 that MakeGame writes; the two must change together.
  layout.base_version = 7178;
  layout.compressed = false;
  layout.payload = EncodePayload(entries);
  return EncodePackage(layout);
}

void MakeGame(const TempDir& dir) { dir.Write("update.ini", UpdateIni("0.7.178")); }

std::string WithPath(const char* format, const std::string& path) {
  // The %s itself leaves two spare bytes: "open %s" with "a.txt" needs 11 and gets 13.
  std::vector<char> buf(std::strlen(format) + path.size() + 1);
  std::snprintf(buf.data(), buf.size(), format, path.c_str());
  return buf.data();
}

std::string EnginePath(const TempDir& dir, const std::string& rel) {
  std::string p = dir.engine() + "\\" + rel;
  for (size_t i = dir.engine().size() + 1; i < p.size(); ++i)
    if (p[i] == '/') p[i] = '\\';
  return p;
}

std::string LastLogLine() {
  EnsureLog();
  // The file is read back through a second stream, which cannot see what is still in the log's
  // buffer.
  if (current_log != nullptr && current_log->stream != nullptr) std::fflush(current_log->stream);
  std::ifstream in(LogPath(), std::ios::binary);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  return last;
}

Digest SomeDigest(unsigned char seed) {
  Digest d{};
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<unsigned char>(seed + i);
  return d;
}

std::string Patched(const std::string& old, const std::vector<BlockSpec>& blocks) {
  std::string out = old;
  size_t position = 0;
  for (const BlockSpec& b : blocks) {
    position += b.skip;
    // An empty block still moves the position but adds no zeros, so a skip at the end does not
    // lengthen the result.
    if (b.bytes.empty()) continue;
    // For old "ab", a skip of 4 and bytes "xy", two zeros are added, the replace finds 0 bytes to
    // overwrite and "xy" is appended, giving 6 bytes.
    if (out.size() < position) out.resize(position, '\0');
    out.replace(position, std::min(b.bytes.size(), out.size() - position), b.bytes);
    position += b.bytes.size();
  }
  return out;
}

EntrySpec InPlaceFor(const std::string& path, const std::string& old, const std::vector<BlockSpec>& blocks) {
  const std::string patched = Patched(old, blocks);
  return InPlaceEntry(path, static_cast<uint32_t>(patched.size()), blocks, Md5Of(old), Md5Of(patched));
}
