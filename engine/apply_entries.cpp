// The entry phase: counting pass, the check of the in-place targets, apply pass in stored
// order, end steps.
#include <cerrno>
#include <cstring>

#include "engine/apply_package.h"
#include "engine/entry_cursor.h"
#include "engine/file_helpers.h"
#include "engine/game_dir.h"
#include "engine/package_format.h"
#include "engine/report.h"
#include "engine/result_codes.h"
#include "engine/target_check.h"
#include "engine/texts.h"
#include "engine/whole_file_check.h"
#include "platform/platform.h"

namespace {

constexpr int kCopyTries = 3;
constexpr uint32_t kCopyWaitMs = 1000;

// I1..I5: blocks written into the existing target.
int UpdateInPlace(const PatchEntry& e, const char* target) {
  PlatformResetAttributes(target);
  FILE* file = PlatformOpenFile(target, "r+b");
  if (file == nullptr) return FailWithPath(kTextOpenFile, target, PATCH_E_OPEN);
  int written = WriteBlocks(file, e.file_size, e.data, e.data_size);
  if (!written) PlatformKeepFailure();
  // The last blocks reach the disk only at the flush: a failed flush or close is a failed
  // update. The flush is asked for on its own, since not every runtime's fclose reports the
  // failure of the flush it makes.
  const bool closed = CloseWritten(file);
  if (!closed && written) PlatformKeepFailure();
  if (!closed || !written) return FailWithPath(kTextUpdateFile, target, PATCH_E_UPDATE);
  return PATCH_OK;
}

// W1..W8: the whole file written beside the target, then copied over it.
int ReplaceWhole(const PatchEntry& e, const char* target) {
  char temp[kPathSize];
  // Fits: the whole-package check holds whole-file targets to 255 bytes.
  const int temp_length = std::snprintf(temp, sizeof temp, "%s.tmp", target);
  FILE* file = temp_length < static_cast<int>(sizeof temp) ? PlatformOpenFile(temp, "wb") : nullptr;
  if (file == nullptr) return FailWithPath(kTextCreateFile, temp, PATCH_E_OPEN);
  size_t written = e.data_size == 0 ? 0 : std::fwrite(e.data, 1, e.data_size, file);
  if (written < e.data_size) PlatformKeepFailure();
  // A flush or close that fails lost the last buffered bytes: the file is short, never copied
  // over.
  const bool closed = CloseWritten(file);
  if (!closed && written == e.data_size) PlatformKeepFailure();
  if (!closed || written < e.data_size) return FailWithPath(kTextReplaceFile, temp, PATCH_E_OPEN);

  PlatformResetAttributes(target);
  bool copied = false;
  for (int attempt = 0; attempt < kCopyTries && !copied; ++attempt) {
    copied = PlatformCopyFile(temp, target);
    if (!copied) PlatformSleep(kCopyWaitMs);
  }
  if (!copied) return FailWithPath(kTextReplaceFile, target, PATCH_E_REPLACE);
  PlatformDeleteFile(temp);
  return PATCH_OK;
}

int ApplyOne(const PatchEntry& e) {
  PlatformForgetFailure();
  MakeDirs(game_dir, e.path);
  char target[kPathSize];
  JoinTargetPath(target, game_dir, e);  // fits: checked before the first entry
  return KindOf(e) == EntryKind::kInPlace ? UpdateInPlace(e, target) : ReplaceWhole(e, target);
}

}  // namespace

bool CloseWritten(FILE* file) {
  const bool flushed = std::fflush(file) == 0;
  const int reason = errno;
  const bool closed = std::fclose(file) == 0;
  if (!flushed) errno = reason;  // the flush's reason, whatever the close did after it
  return flushed && closed;
}

int FailWithPath(const char* text, const char* path, int code) {
  char message[2048];
  std::snprintf(message, sizeof message, text, path);
  ReportError(message);
  PlatformForgetFailure();
  return code;
}

int RefuseEntry(const PatchEntry& e, int* stop_flag) {
  PlatformForgetFailure();  // a refusal of the name, no failed call
  char target[kPathSize];
  JoinTargetPath(target, game_dir, e);  // fits: checked before
  int result;
  if (KindOf(e) == EntryKind::kInPlace) {
    result = FailWithPath(kTextOpenFile, target, PATCH_E_OPEN);
  } else {
    char temp[kPathSize];
    // Fits: the check held whole-file targets to 255 bytes.
    if (std::snprintf(temp, sizeof temp, "%s.tmp", target) >= static_cast<int>(sizeof temp)) temp[0] = '\0';
    result = FailWithPath(kTextCreateFile, temp, PATCH_E_OPEN);
  }
  // The run ends as a failed entry ends it.
  *stop_flag = 1;
  ReportProgress(100);
  return result;
}

int ApplyEntries(const unsigned char* payload, uint32_t payload_size, int* stop_flag) {
  int result = PATCH_OK;
  int count = 0;
  if (!*stop_flag) {
    EntryCursor entries(payload, payload_size);
    while (entries.Next() == EntryStep::kEntry) {
      ++count;
      if (*stop_flag) break;
    }
  }
  ReportProgress(20);

  // The targets, before the first write: a refusal changes nothing.
  TargetRefusal refusal;
  PlatformForgetFailure();
  if (!*stop_flag && !CheckAllTargets(payload, payload_size, game_dir, &refusal)) {
    char target[kPathSize], temp[kPathSize];
    JoinTargetPath(target, game_dir, refusal.entry);
    // Fits: the whole-package check held whole-file targets to 255 bytes.
    if (refusal.on_temp && std::snprintf(temp, sizeof temp, "%s.tmp", target) >= static_cast<int>(sizeof temp))
      temp[0] = '\0';
    result = FailWithPath(refusal.text, refusal.on_temp ? temp : target, refusal.code);
    *stop_flag = 1;
  }

  if (!*stop_flag) {
    int done = 0;
    EntryCursor entries(payload, payload_size);
    while (entries.Next() == EntryStep::kEntry) {
      const PatchEntry& e = entries.entry();
      if (KindOf(e) != EntryKind::kSkip) {
        result = ApplyOne(e);
        if (result != PATCH_OK) {
          *stop_flag = 1;
          break;
        }
      }
      ++done;
      ReportProgress(static_cast<int>((80.0 / count) * done + 20.0));
      if (*stop_flag) break;
    }
  }

  ReportProgress(100);
  if (!*stop_flag) ReportDone();
  return result;
}
