// ScanTrees: one walk per tree, then NEW_DIR's nodes against OLD_DIR's.
#include "tools/packager/tree_scan.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "engine/windows_case.h"
#include "platform/platform.h"
#include "tools/os/os.h"
#include "tools/packager/entry_path.h"

std::string NativeTreePath(const std::string& root, const std::string& tree_path) {
  std::string path = root;
  size_t begin = 0;
  for (;;) {
    size_t end = tree_path.find('/', begin);
    path = JoinNative(path, tree_path.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return path;
    begin = end + 1;
  }
}

namespace {

struct Node {
  // cppcheck-suppress unusedStructMember ; read through the map's values (node.info.size)
  NodeInfo info;
  bool has_children = false;
};

using Tree = std::map<std::string, Node>;  // tree path -> node

// Every node below `root`, folders included. False with `failed` set when a folder cannot
// be listed.
bool Walk(const std::string& root, Tree* tree, std::string* failed) {
  std::vector<std::string> pending = {""};
  std::vector<NodeInfo> children;
  while (!pending.empty()) {
    std::string folder = pending.back();
    pending.pop_back();
    if (!ListFolder(folder.empty() ? root : NativeTreePath(root, folder), &children)) {
      *failed = folder;
      return false;
    }
    if (!folder.empty()) (*tree)[folder].has_children = !children.empty();
    for (const NodeInfo& child : children) {
      std::string path = folder.empty() ? child.name : folder + "/" + child.name;
      (*tree)[path].info = child;
      if (child.kind == NodeKind::kFolder) pending.push_back(path);
    }
  }
  return true;
}

// The regular files of a tree with more than one name, by the file they are.
using Aliases = std::map<std::pair<uint64_t, uint64_t>, std::vector<std::string>>;  // (volume, id) -> paths

Aliases LinkedFiles(const Tree& tree) {
  Aliases aliases;
  for (const auto& [path, node] : tree)
    if (node.info.kind == NodeKind::kFile && node.info.links > 1 && node.info.file_id != 0)
      aliases[{node.info.volume, node.info.file_id}].push_back(path);
  return aliases;
}

// The other names of `path`'s file in its tree.
std::vector<std::string> OtherNames(const Aliases& aliases, const NodeInfo& info, const std::string& path) {
  std::vector<std::string> others;
  if (info.links <= 1) return others;
  auto it = aliases.find({info.volume, info.file_id});
  if (it == aliases.end()) return others;
  for (const std::string& p : it->second)
    if (p != path) others.push_back(p);
  return others;
}

// Two names that differ only in case are one on Windows: two files would be written into one,
// two folders would become one, a file and a folder could not both be made. Files are held
// against each other first, then every folder that holds a file against the other nodes.
std::string CaseClash(const std::vector<TreeFile>& files) {
  std::map<std::string, bool> nodes;  // tree path -> is a folder
  for (const TreeFile& f : files) nodes[f.tree_path] = false;
  std::map<std::string, std::string> by_key;  // case key -> the first tree path with it
  for (const auto& [path, folder] : nodes) {
    auto [it, fresh] = by_key.emplace(WindowsCaseKeyOfUtf8(path), path);
    if (!fresh) return it->second + " and " + path + " differ only in case, and Windows takes them for one file";
  }
  for (const TreeFile& f : files)
    for (size_t slash = f.tree_path.find('/'); slash != std::string::npos; slash = f.tree_path.find('/', slash + 1))
      nodes.emplace(f.tree_path.substr(0, slash), true);
  by_key.clear();
  for (const auto& [path, folder] : nodes) {
    auto [it, fresh] = by_key.emplace(WindowsCaseKeyOfUtf8(path), path);
    if (fresh) continue;
    auto label = [](const std::string& p, bool is_folder) { return (is_folder ? "the folder " : "the file ") + p; };
    return label(it->second, nodes[it->second]) + " and " + label(path, folder) +
           " differ only in case, and Windows takes them for one";
  }
  return "";
}

TreeScan Refuse(TreeScan scan, int status, const std::string& error) {
  scan.status = status;
  scan.error = error;
  scan.files.clear();
  return scan;
}

}  // namespace

TreeScan ScanTrees(const std::string& old_root, const std::string& new_root) {
  TreeScan scan;
  Tree old_tree, new_tree;
  std::string failed;
  if (!Walk(old_root, &old_tree, &failed))
    return Refuse(scan, kBuildUnreadable, "cannot list the folder OLD_DIR/" + failed);
  if (!Walk(new_root, &new_tree, &failed))
    return Refuse(scan, kBuildUnreadable, "cannot list the folder NEW_DIR/" + failed);

  const Aliases old_aliases = LinkedFiles(old_tree), new_aliases = LinkedFiles(new_tree);
  for (const auto& [path, node] : new_tree) {
    auto old = old_tree.find(path);
    const NodeKind old_kind = old == old_tree.end() ? NodeKind::kOther : old->second.info.kind;
    const bool old_exists = old != old_tree.end();
    switch (node.info.kind) {
      case NodeKind::kFolder:
        if (old_exists && old_kind == NodeKind::kFile)
          return Refuse(scan, kBuildFileVsFolder, path + " is a folder in NEW_DIR and a file in OLD_DIR");
        if (!node.has_children && !(old_exists && old_kind == NodeKind::kFolder))
          scan.notes.push_back({BuildNote::Kind::kEmptyFolder, path,
                                "empty folder not packaged (the package can only hold files): " + path});
        break;
      case NodeKind::kSymlink:
        scan.notes.push_back({BuildNote::Kind::kSymlink, path, "symbolic link not packaged: " + path});
        break;
      case NodeKind::kOther:
        scan.notes.push_back({BuildNote::Kind::kSpecialFile, path, "special file not packaged: " + path});
        break;
      case NodeKind::kFile: {
        if (old_exists && old_kind == NodeKind::kFolder)
          return Refuse(scan, kBuildFileVsFolder, path + " is a file in NEW_DIR and a folder in OLD_DIR");
        if (node.info.size > UINT32_MAX)
          return Refuse(scan, kBuildTooLarge, path + " is 4 GiB or larger, more than an entry can hold");
        TreeFile file;
        file.tree_path = path;
        std::string problem = ToEntryPath(path, &file.entry_path);
        if (!problem.empty()) return Refuse(scan, kBuildBadPath, path + ": " + problem);
        file.has_old = old_exists && old_kind == NodeKind::kFile;
        file.old_size = file.has_old ? old->second.info.size : 0;
        file.new_size = node.info.size;
        file.new_links = node.info.links;
        file.new_aliases = OtherNames(new_aliases, node.info, path);
        if (file.has_old) {
          file.old_links = old->second.info.links;
          file.old_aliases = OtherNames(old_aliases, old->second.info, path);
        }
        scan.files.push_back(file);
        break;
      }
    }
  }
  std::string clash = CaseClash(scan.files);
  if (!clash.empty()) return Refuse(scan, kBuildBadPath, clash);
  // What the package cannot remove.
  for (const auto& [path, node] : old_tree) {
    if (node.info.kind != NodeKind::kFile) continue;
    auto now = new_tree.find(path);
    if (now == new_tree.end() || now->second.info.kind != NodeKind::kFile)
      scan.notes.push_back(
          {BuildNote::Kind::kOnlyInOld, path, "only in OLD_DIR, left in place (a package cannot delete): " + path});
  }
  return scan;
}

// The native path of a tree path below `root`.
