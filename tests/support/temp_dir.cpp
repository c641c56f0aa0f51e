// TempDir on std::filesystem.
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
  // Shared by all TempDir objects of the process, so two made at the same clock reading still get
  // different names.
  static std::atomic<unsigned> serial{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    fs::path p =
        fs::temp_directory_path() / ("selfpatch-test-" + std::to_string(stamp) + "-" + std::to_string(serial++));
    // create_directory returns false when the directory already exists, for instance from another
    // test process; the loop then tries the next serial. Other errors throw.
    if (fs::create_directory(p)) {
      native_ = p.string();
      break;
    }
  }
  engine_ = native_;
#ifdef _WIN32
  std::replace(engine_.begin(), engine_.end(), '/', '\\');
#endif
}

TempDir::~TempDir() {
  // The error_code overloads keep the destructor from throwing; whatever cannot be removed is left
  // behind.
  std::error_code ec;
  // Read-only entries would stop the removal on Windows.
  for (auto it = fs::recursive_directory_iterator(native_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove_all(native_, ec);
}

// Creates missing parent folders and replaces an existing file. Binary mode keeps "\n" and "\r\n"
// exactly as given on Windows too.
void TempDir::Write(const std::string& rel, const std::string& content) const {
  fs::path p = fs::path(native_) / rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// A missing file reads as "", just like an empty one; Exists tells them apart.
std::string TempDir::Read(const std::string& rel) const {
  std::ifstream in(fs::path(native_) / rel, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::Exists(const std::string& rel) const { return fs::exists(fs::path(native_) / rel); }

void TempDir::MakeDir(const std::string& rel) const { fs::create_directories(fs::path(native_) / rel); }

// Adds or removes all three write bits together, so a file of mode 0644 comes back from a round
// trip as 0666. IsReadOnly looks at the owner's bit alone.
void TempDir::SetReadOnly(const std::string& rel, bool read_only) const {
  fs::permissions(fs::path(native_) / rel, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  read_only ? fs::perm_options::remove : fs::perm_options::add);
}

bool TempDir::IsReadOnly(const std::string& rel) const {
  return (fs::status(fs::path(native_) / rel).permissions() & fs::perms::owner_write) == fs::perms::none;
}

// Directory iteration has no fixed order, so the list is sorted to let two snapshots be compared
// with ==. generic_string gives '/' on Windows too, which keeps the expected names the same on
// both systems.
std::vector<std::pair<std::string, std::string>> TempDir::Snapshot() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(native_)) {
    std::string rel = fs::relative(e.path(), native_).generic_string();
    out.emplace_back(rel, e.is_directory() ? std::string("<dir>") : Read(rel));
  }
  std::sort(out.begin(), out.end());
  return out;
}
