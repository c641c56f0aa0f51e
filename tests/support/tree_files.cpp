// Tree helpers on std::filesystem with u8path, so UTF-8 names mean the same on Windows.
#include "tests/support/tree_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Only `rel` is decoded as UTF-8; `root` is taken in the system's native narrow encoding.
fs::path Under(const std::string& root, const std::string& rel) { return fs::path(root) / fs::u8path(rel); }

}  // namespace

void WriteTree(const std::string& root, const TreeFiles& files) {
  for (const auto& [rel, content] : files) {
    fs::path p = Under(root, rel);
    // The mark is compared with the content itself, so a file whose content is exactly "<dir>"
    // cannot be written: it becomes a folder.
    if (content == kFolderMark) {
      fs::create_directories(p);
      continue;
    }
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + rel);
  }
}

// Gives back the form that WriteTree takes, with '/' between names. Folders that WriteTree made
// only as parents are listed too, so the result can hold more entries than were written.
TreeFiles ReadTree(const std::string& root) {
  TreeFiles out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).u8string();
    std::replace(rel.begin(), rel.end(), '\\', '/');
    if (e.is_directory()) {
      out.emplace_back(rel, kFolderMark);
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    out.emplace_back(rel, s.str());
  }
  // Iteration order is unspecified; sorting makes two trees comparable with ==.
  std::sort(out.begin(), out.end());
  return out;
}

// No overwrite option is given, so a file already present at the target makes the copy throw.
void CopyTree(const std::string& from, const std::string& to) { fs::copy(from, to, fs::copy_options::recursive); }

std::string TreePath(const std::string& root, const std::string& rel) { return Under(root, rel).string(); }
