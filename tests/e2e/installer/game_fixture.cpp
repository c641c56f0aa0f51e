// Game directories for the scenarios.
#include "tests/e2e/installer/game_fixture.h"

#include <windows.h>

#include <cstdio>

namespace {

// Adds what lies below root\rel to `tree`, keyed by path relative to `root`; `rel` is empty only
// for the root itself. A directory that cannot be listed adds no entries and reports nothing.
void Walk(const std::string& root, const std::string& rel, Tree* tree) {
  WIN32_FIND_DATAA found;
  const std::string dir = rel.empty() ? root : root + "\\" + rel;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    // Following these two entries would make the recursion revisit the same directories.
    if (name == "." || name == "..") continue;
    const std::string child = rel.empty() ? name : rel + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*tree)[child] = "<dir>";
      Walk(root, child, tree);
    } else {
      (*tree)[child] = ReadFileBytes(root + "\\" + child);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace

Tree Snapshot(const std::string& dir) {
  Tree tree;
  Walk(dir, "", &tree);
  return tree;
}

bool CopyTree(const std::string& from, const std::string& to) {
  if (!CreateDirectoryA(to.c_str(), nullptr)) return false;
  // The map iterates in key order, and a directory's path is a prefix of its children's, so "data"
  // comes before "data\world.dat" and exists by the time the file is written.
  for (const auto& [rel, content] : Snapshot(from)) {
    const std::string target = to + "\\" + rel;
    bool ok = content == "<dir>" ? CreateDirectoryA(target.c_str(), nullptr) != 0 : WriteFileBytes(target, content);
    if (!ok) return false;
  }
  return true;
}

bool WriteFileBytes(const std::string& path, const std::string& content) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  // Closing comes first so that the file is closed even after a short write; buffered data that
  // fails to flush here also counts as failure.
  return std::fclose(file) == 0 && written;
}

std::string ReadFileBytes(const std::string& path, bool* found) {
  FILE* file = std::fopen(path.c_str(), "rb");
  // Lets a caller tell a missing file from an empty one, since both return "".
  if (found != nullptr) *found = file != nullptr;
  if (file == nullptr) return "";
  std::string content;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  std::fclose(file);
  return content;
}

// True for directories as well as files.
bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string FullPath(const std::string& path) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  // When the buffer is too small, the call returns the size it needs, so a length of 260 or more
  // means `full` holds no result and the path is returned unchanged.
  return length > 0 && length < sizeof full ? full : path;
}

std::string UpdateIni(const std::string& lines) { return "[Setting]\r\n" + lines; }
