// CheckWholeFileTargets: each whole file's folders, target and ".tmp" looked at, and where need
// be tried, before the first write.
#include "engine/whole_file_check.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "engine/entry_cursor.h"
#include "engine/file_helpers.h"
#include "engine/package_format.h"
#include "engine/path_limits.h"
#include "engine/result_codes.h"
#include "engine/texts.h"
#include "platform/platform.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether a file can be created at `path` where nothing is: one is made and removed again.
bool CanCreate(const char* path) {
  FILE* probe = PlatformOpenFile(path, "wb");
  if (probe == nullptr) return false;
  std::fclose(probe);
  PlatformDeleteFile(path);
  return true;
}

// A folder's name as a key and as a probe, as the file system reads it: runs of separators of
// either kind are one, and those at the end name the folder before them (MakeDirs asks for
// "a/" and "a/\\" where a path has "a/\\\\b", and all make "a"; no file can be made at a
// name that ends in one).
std::string FolderName(const std::string& path) {
  std::string name;
  bool separator = false;  // the last character taken was a separator
  for (const char* p = path.c_str(); *p != '\0';) {
    const int n = PlatformCharBytes(p);
    const bool is_separator = n == 1 && IsSeparator(*p);
    if (!is_separator) {
      name.append(p, static_cast<size_t>(n));
    } else if (!separator) {
      name += '\\';
    }
    separator = is_separator;
    p += n;
  }
  if (separator && name.size() > 1) name.pop_back();
  return name;
}

// The key and probe path of the folder `relative` (below `game_dir`), which is not normalised:
// it may be anything a player picks.
std::string FolderPath(const char* game_dir, const std::string& relative) {
  return std::string(game_dir) + '\\' + FolderName(relative);
}

// Step 1: the folders MakeDirs asks for along `path` (at each backslash), below `game_dir`.
// False when one of them is neither a folder nor can be made.
bool FoldersCanBeMade(const char* game_dir, const char* path, MadeFolders* made) {
  bool missing_above = false;  // a folder above is made by this run: all below it are new too
  for (const char* p = path; *p != '\0'; p += PlatformCharBytes(p)) {
    if (*p != '\\') continue;
    const std::string name = FolderPath(game_dir, std::string(path, static_cast<size_t>(p - path)));
    if (made->count(name) != 0) {
      missing_above = true;
      continue;
    }
    if (missing_above) {
      made->insert(name);
      continue;
    }
    const PathKind kind = PlatformPathKind(name.c_str());
    if (kind == PathKind::kDirectory) continue;
    if (kind != PathKind::kMissing || PlatformIsLink(name.c_str()) || !CanCreate(name.c_str())) return false;
    made->insert(name);
    missing_above = true;
  }
  return true;
}

// Whether the file at `path` (relative) lies in a folder the run makes.
bool InMadeFolder(const char* game_dir, const char* path, const MadeFolders& made) {
  const char* last = nullptr;
  for (const char* p = path; *p != '\0'; p += PlatformCharBytes(p))
    if (IsSeparator(*p)) last = p;
  return last != nullptr && made.count(FolderPath(game_dir, std::string(path, static_cast<size_t>(last - path)))) != 0;
}

// Step 3: whether the ".tmp" at `temp` can be created (or, left by an earlier run, rewritten),
// where it does not lie in a folder the run makes.
bool TempCanBeCreated(const char* temp) {
  if (PlatformIsLink(temp)) return true;  // not this check's to judge
  switch (PlatformPathKind(temp)) {
    case PathKind::kMissing:
      return CanCreate(temp);
    case PathKind::kFile:
    case PathKind::kReadOnly: {
      // Its attribute is never cleared: a read-only one opens only where the system lets the
      // run write it all the same (root on Linux). One with other names is not opened for
      // update while writes are confined; the run removes that name and makes the file anew.
      if (PlatformLinkCount(temp) > 1) return true;
      FILE* f = PlatformOpenFile(temp, "r+b");
      if (f == nullptr) return false;
      std::fclose(f);
      return true;
    }
    default:  // a folder, a device
      return false;
  }
}

}  // namespace

bool WholeFileCheck::Entry(const PatchEntry& e, uint32_t offset, TargetRefusal* refusal) {
  const EntryKind kind = KindOf(e);
  if (kind == EntryKind::kSkip) return true;
  char path[kEntryPathSize];
  std::strncpy(path, e.path, sizeof path);
  path[sizeof path - 1] = '\0';
  // Every entry's MakeDirs makes folders, in-place ones too; only whole files are judged.
  const bool folders = FoldersCanBeMade(game_dir_, path, &made_);
  if (kind != EntryKind::kWholeFile) return true;
  char target[kPathSize], temp[kPathSize];
  if (!JoinTargetPath(target, game_dir_, e)) return true;  // fits: checked by CheckPayload
  // Fits: the check held whole-file targets to 255 bytes.
  if (std::snprintf(temp, sizeof temp, "%s.tmp", target) >= static_cast<int>(sizeof temp)) return true;
  refusal->entry_offset = offset;
  refusal->entry = e;
  const bool new_folder = InMadeFolder(game_dir_, path, made_);
  if (!folders || (!new_folder && !TempCanBeCreated(temp))) {
    refusal->text = kTextCreateFile;
    refusal->code = PATCH_E_OPEN;
    refusal->on_temp = true;
    return false;
  }
  const PathKind target_kind = new_folder ? PathKind::kMissing : PlatformPathKind(target);
  if (target_kind == PathKind::kDirectory || target_kind == PathKind::kOther) {
    refusal->text = kTextReplaceFile;
    refusal->code = PATCH_E_REPLACE;
    refusal->on_temp = false;
    return false;
  }
  return true;
}

bool CheckWholeFileTargets(const unsigned char* payload, uint32_t payload_size, const char* game_dir,
                           TargetRefusal* refusal) {
  WholeFileCheck check(game_dir);
  EntryCursor entries(payload, payload_size);
  while (entries.Next() == EntryStep::kEntry)
    if (!check.Entry(entries.entry(), entries.offset(), refusal)) return false;
  return true;
}

bool CheckAllTargets(const unsigned char* payload, uint32_t payload_size, const char* dir, TargetRefusal* refusal) {
  TargetRefusal in_place, whole;
  const bool in_place_ok = CheckTargets(payload, payload_size, dir, &in_place);
  const bool whole_ok = CheckWholeFileTargets(payload, payload_size, dir, &whole);
  if (in_place_ok && whole_ok) return true;
  // The entry the run would stop at first.
  *refusal = whole_ok || (!in_place_ok && in_place.entry_offset < whole.entry_offset) ? in_place : whole;
  return false;
}
