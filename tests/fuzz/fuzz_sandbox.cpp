// FuzzSandbox: the directories of one run and the checks made after it.
#include "tests/fuzz/fuzz_sandbox.h"

#include <sys/stat.h>
#include <algorithm>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/apply_package.h"
#include "engine/game_dir.h"
#include "engine/package_format.h"
#include "engine/package_layout.h"
#include "engine/result_codes.h"
#include "engine/version.h"
#include "tests/fuzz/fuzz_check.h"

namespace fs = std::filesystem;

const char* const kSandboxFiles[][2] = {
    {"a.bin", "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.,"},
    {"sub/b.txt", "hello\n"},
    {"sub/deep/c.txt", "deep"},
    {"ro.dat", "read-only bytes."},
    {"资源/文.txt", "cp936"},  // native names are UTF-8; the engine's path is code page 936
    {nullptr, nullptr},
};

namespace {

constexpr off_t kContentLimit = 1 << 16;

// Type, mode, size, change time and, for a small file, its content. Blocks written far into a
// file leave it sparse and gigabytes long; the time shows a change there without reading it.
// A directory is its mode alone: what changes in it shows in the listing.
std::string Describe(const fs::path& p) {
  struct stat st;
  FuzzCheck(::lstat(p.c_str(), &st) == 0, "a listed path can be examined");
  std::string out = std::to_string(st.st_mode);
  if (S_ISDIR(st.st_mode)) return out;
  out += ' ' + std::to_string(st.st_size) + ' ' + std::to_string(st.st_mtim.tv_sec) + '.' +
         std::to_string(st.st_mtim.tv_nsec) + ' ';
  if (S_ISREG(st.st_mode) && st.st_size <= kContentLimit) {
    std::ifstream in(p, std::ios::binary);
    out.append(std::istreambuf_iterator<char>(in), {});
  } else if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    out += fs::read_symlink(p, ec).string();
  }
  return out;
}

bool Refused(int code) {
  return code == PATCH_E_RESOURCE || code == PATCH_E_FORMAT || code == PATCH_E_DIGEST || code == PATCH_E_UNPACK ||
         code == PATCH_E_SIZE || code == PATCH_E_VERSION;
}

bool EntryPhaseResult(int code) {
  return code == PATCH_OK || code == PATCH_E_OPEN || code == PATCH_E_UPDATE || code == PATCH_E_REPLACE;
}

// The reports of one run against its result.
void CheckReports(const RunResult& r) {
  FuzzCheck(Refused(r.code) || EntryPhaseResult(r.code), "the result is one of the known codes");
  int outcomes = 0, last_position = 0;
  bool reached_entries = false;
  for (const Reported& e : r.events) {
    if (e.kind == Reported::kProgress) {
      FuzzCheck(e.position >= last_position && e.position <= 100, "positions never go back and stay within 100");
      last_position = e.position;
      if (e.position >= 20) reached_entries = true;
    } else {
      FuzzCheck(e.kind != Reported::kError || !e.text.empty(), "an error report has a text");
      ++outcomes;
    }
  }
  FuzzCheck(outcomes == 1, "exactly one outcome is reported (an error or done)");
  const Reported& last = r.events.back();
  if (r.code == PATCH_OK) {
    FuzzCheck(last.kind == Reported::kDone && last_position == 100 && r.stop_flag == 0,
              "success ends with 100 and done, the stop flag clear");
  } else if (Refused(r.code)) {
    FuzzCheck(last.kind == Reported::kError && !reached_entries && r.stop_flag == 0,
              "a refused package ends with its error before the entry phase, the stop flag clear");
  } else {
    FuzzCheck(last.kind == Reported::kProgress && last_position == 100 && r.stop_flag == 1 &&
                  r.events[r.events.size() - 2].kind == Reported::kError,
              "a failed entry ends with its error, then 100, the stop flag set");
  }
}

// The part of a snapshot of the sandbox that lies outside game/.
Tree Outside(const Tree& all) {
  Tree outside;
  for (const auto& [path, what] : all)
    if (path.rfind("game/", 0) != 0) outside.emplace(path, what);
  return outside;
}

}  // namespace

bool ClaimsLargePayload(const unsigned char* package, size_t size) {
  constexpr uint32_t kLargeClaim = 1u << 20;
  PackageLayout layout;
  if (size > UINT32_MAX || ReadPackageLayout(package, static_cast<uint32_t>(size), HeaderSizeRule::kAnyThatFits,
                                             &layout) != PayloadFault::kNone)
    return false;
  return layout.compressed && layout.header.payload_size > kLargeClaim;
}

bool VersionFor(uint32_t v, std::string* text) {
  text->clear();
  if (v == 0xFFFFFFFFu) return true;
  if (v > kMaxVersion) return false;
  *text = VersionText(v);
  return true;
}

Tree SnapshotTree(const std::string& dir) {
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    tree[it->path().generic_string().substr(dir.size() + 1)] = Describe(it->path());  // fs::relative is slow
  FuzzCheck(!ec, "the sandbox can be listed");
  return tree;
}

FuzzSandbox::FuzzSandbox(const char* version) {
  for (size_t i = 0; kSandboxFiles[i][0] != nullptr; ++i)
    root_.Write(std::string("game/") + kSandboxFiles[i][0], kSandboxFiles[i][1]);
  root_.MakeDir("game/empty");
  if (version != nullptr) root_.Write("game/update.ini", UpdateIni(version, "fuzz"));
  root_.SetReadOnly(std::string("game/") + kSandboxReadOnly, true);
  AddSentinels();
}

FuzzSandbox::FuzzSandbox(const CopyOf& game_tree) {
  std::error_code ec;
  fs::copy(game_tree.path, root_.native() + "/game", fs::copy_options::recursive, ec);
  FuzzCheck(!ec, "the game tree can be copied into the sandbox");
  AddSentinels();
}

// Files beside the game directory with names from inside it, so that a write escaping by a
// level or two meets a file it would change; any new file outside shows in the listing.
void FuzzSandbox::AddSentinels() {
  root_.Write("sentinel/a.bin", kSandboxFiles[0][1]);
  root_.Write("sentinel/update.ini", UpdateIni(kSandboxVersion, "fuzz"));
  root_.Write("a.bin", kSandboxFiles[0][1]);
  game_ = root_.native() + "/game";
}

RunResult FuzzSandbox::Apply(const unsigned char* package, size_t size, bool trailing_separator) {
  FuzzCheck(size <= UINT32_MAX, "the input fits a package size");
  const Tree before = SnapshotTree(root_.native());
  if (!made_) made_ = before;

  const std::string dir = game_ + (trailing_separator ? "\\" : "");
  FuzzCheck(dir.size() < sizeof game_dir, "the sandbox path fits game_dir");
  std::memset(game_dir, 0, sizeof game_dir);
  std::memcpy(game_dir, dir.data(), dir.size());
  ClearReports();
  RunResult r;
  r.code = ApplyPackage(package, static_cast<uint32_t>(size), &r.stop_flag);
  r.events = RecordedReports();
  CheckReports(r);

  const Tree after = SnapshotTree(root_.native());
  FuzzCheck(Outside(after) == Outside(before), "nothing outside the game directory is created, changed or removed");
  if (Refused(r.code)) FuzzCheck(after == before, "a refused package leaves the game directory unchanged");
  pristine_ = after == *made_;
  return r;
}

FuzzSandbox& NextSandbox(const char* version) {
  static std::unique_ptr<FuzzSandbox> current;
  static std::optional<std::string> current_version;
  std::optional<std::string> wanted;
  if (version != nullptr) wanted = version;
  if (!current || !current->pristine() || current_version != wanted) {
    current.reset();  // the old tree goes before the new one is made
    current = std::make_unique<FuzzSandbox>(version);
    current_version = wanted;
  }
  return *current;
}
