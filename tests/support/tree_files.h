// Game trees for build tests: files and folders named in UTF-8 (CP936 names included),
// written and read back through std::filesystem's UTF-8 paths on every system.
#pragma once

#include <string>
#include <utility>
#include <vector>

// "rel" -> content; a content of "<dir>" makes an (empty) folder.
using TreeFiles = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kFolderMark = "<dir>";

// Writes every file of `files` below `root` (a native path), folders as needed.
void WriteTree(const std::string& root, const TreeFiles& files);

// Every file and folder below `root`, sorted by path, folders as "<dir>".
TreeFiles ReadTree(const std::string& root);

// Copies the tree at `from` to `to` (which must not exist).
void CopyTree(const std::string& from, const std::string& to);

// `root` joined with the UTF-8 `rel`, as a native path string for the tools.
std::string TreePath(const std::string& root, const std::string& rel);
