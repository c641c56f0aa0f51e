// RefuseLinks: every level of every entry's path looked at, not followed, before the first write.
#include "engine/link_check.h"

#include <cstdio>
#include <cstring>

#include "engine/entry_cursor.h"
#include "engine/entry_steps.h"
#include "engine/file_helpers.h"
#include "engine/game_dir.h"
#include "engine/package_format.h"
#include "engine/result_codes.h"
#include "engine/texts.h"
#include "platform/platform.h"

int follow_links = 0;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// True when a folder level of `target` below its first `dir_length` bytes, or `target` itself,
// is a link; `found` then holds the path of that level. Folders in `seen` were found to be no
// link by an earlier entry and are not looked at again; those looked at now join them (`seen`
// may be null: every folder is looked at).
bool LinkOnTheWay(const char* target, size_t dir_length, char* found, FolderSet* seen) {
  std::memcpy(found, target, std::strlen(target) + 1);
  const char* begin = found + dir_length;
  for (char* p = found + dir_length; *p != '\0'; p += PlatformCharBytes(p)) {
    if (!IsSeparator(*p)) continue;
    const char separator = *p;
    *p = '\0';
    if (p > begin && (seen == nullptr || seen->insert(found).second) && PlatformIsLink(found)) return true;
    *p = separator;
    begin = p + 1;
  }
  return PlatformIsLink(found);
}

}  // namespace

bool FindLinkOnEntry(const PatchEntry& e, const char* dir, const char** text, char* found, FolderSet* seen) {
  if (KindOf(e) == EntryKind::kSkip) return false;
  const size_t dir_length = std::strlen(dir) + 1;  // the directory and the joining backslash
  const bool in_place = KindOf(e) == EntryKind::kInPlace;
  *text = in_place ? kTextOpenFile : kTextCreateFile;
  char path[kEntryPathSize];
  std::strncpy(path, e.path, sizeof path);
  path[sizeof path - 1] = '\0';
  char target[kPathSize];
  JoinPath(target, dir, path);  // fits: checked by CheckPayload
  if (LinkOnTheWay(target, dir_length, found, seen)) return true;
  // A file with other names is never written in place or over: they would change with it.
  if (PlatformLinkCount(target) > 1) {
    std::memcpy(found, target, std::strlen(target) + 1);
    return true;
  }
  if (in_place) return false;
  // Fits: the check held whole-file targets to 255 bytes.
  if (std::snprintf(found, kPathSize, "%s.tmp", target) >= static_cast<int>(kPathSize)) return false;
  return PlatformIsLink(found);
}

int RefuseLinks(const unsigned char* payload, uint32_t payload_size, const char* dir) {
  FolderSet seen;
  EntryCursor entries(payload, payload_size);
  while (entries.Next() == EntryStep::kEntry) {
    const PatchEntry& e = entries.entry();
    const char* text = nullptr;
    char found[kPathSize];
    if (FindLinkOnEntry(e, dir, &text, found, &seen)) return FailWithPath(text, found, PATCH_E_OPEN);
  }
  return PATCH_OK;
}
