// EntryTargetingThePackage: the stored payload's entries, each target's identity against the
// package file's.
#include "tools/cli/self_target.h"

#include <cstdio>
#include <cstring>

#include "engine/entry_cursor.h"
#include "engine/file_helpers.h"
#include "engine/package_layout.h"
#include "engine/path_limits.h"
#include "engine/windows_names.h"
#include "platform/platform.h"

namespace {

bool IsThePackage(const PackageFile& package, const char* game_dir, const char* path) {
  char target[kPathSize];
  if (!JoinPath(target, game_dir, path)) return false;
  const PathKind kind = PlatformPathKind(target);
  if (kind != PathKind::kFile && kind != PathKind::kReadOnly) return false;  // nothing to wait on
  FILE* file = PlatformOpenFile(target, "rb");
  if (file == nullptr) return false;
  const bool same = IdentityOf(file) == package.identity();
  std::fclose(file);
  return same;
}

}  // namespace

int64_t EntryTargetingThePackage(const PackageFile& package, const char* game_dir) {
  if (!package.mapped() || !package.identity().known) return -1;
  PackageLayout layout;
  if (ReadPackageLayout(package.data(), package.size(), HeaderSizeRule::kAnyThatFits, &layout) != PayloadFault::kNone ||
      layout.compressed || layout.stored_size != layout.header.payload_size)
    return -1;  // refused by the engine before any write, or applied from memory of its own
  EntryCursor entries(layout.stored, layout.stored_size);
  for (bool data_inside = true; data_inside;) {
    data_inside = entries.Next() == EntryStep::kEntry;
    if (!entries.head_inside()) break;
    const PatchEntry& e = entries.entry();
    if (std::memchr(e.path, '\0', kEntryPathSize) == nullptr) break;  // the engine refuses it
    // A name the engine refuses before any write (a device, the console) is never opened here.
    if (KindOf(e) != EntryKind::kSkip && CheckWindowsNames(e.path).fault != WindowsNameFault::kNone) return -1;
    if (KindOf(e) != EntryKind::kSkip && IsThePackage(package, game_dir, e.path)) return entries.index();
  }
  return -1;
}
