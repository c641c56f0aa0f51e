// The two trees walked and paired: which files of NEW_DIR become candidate entries, and what
// the package cannot express (notes) or refuses (a file against a folder, unusable paths,
// files too large for an entry).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/packager/build_package.h"

struct TreeFile {
  std::string tree_path;   // UTF-8, '/'-separated, relative
  std::string entry_path;  // code page 936, '\\'-separated
  bool has_old = false;    // OLD_DIR has a regular file there
  uint64_t old_size = 0;
  uint64_t new_size = 0;
  // Hard links: the file's names in all (1 for a file of one name) and its other names in the
  // same tree (tree paths, sorted).
  uint32_t old_links = 1;
  uint32_t new_links = 1;
  std::vector<std::string> old_aliases;
  std::vector<std::string> new_aliases;
};

struct TreeScan {
  int status = kBuildOk;
  std::string error;
  std::vector<TreeFile> files;  // the regular files of NEW_DIR, in no fixed order
  std::vector<BuildNote> notes;
};

// Walks both trees (absolute UTF-8 paths). Links are never followed.
TreeScan ScanTrees(const std::string& old_root, const std::string& new_root);

// The native path of `tree_path` below `root`.
std::string NativeTreePath(const std::string& root, const std::string& tree_path);
