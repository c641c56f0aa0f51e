// The entry phase: counting pass, the check of the in-place targets, apply pass in stored
// order, end steps.
#include "engine/apply_package.h"
#include "engine/entry_cursor.h"
#include "engine/entry_steps.h"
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
  FILE* file = CreateTemp(target, temp);
  if (file == nullptr) return PATCH_E_OPEN;
  size_t written = e.data_size == 0 ? 0 : std::fwrite(e.data, 1, e.data_size, file);
  if (written < e.data_size) PlatformKeepFailure();
  // A flush or close that fails lost the last buffered bytes: the file is short, never copied
  // over.
  const bool closed = CloseWritten(file);
  if (!closed && written == e.data_size) PlatformKeepFailure();
  if (!closed || written < e.data_size) return FailWithPath(kTextReplaceFile, temp, PATCH_E_OPEN);
  return CopyOverTarget(temp, target);
}

int ApplyOne(const PatchEntry& e) {
  PlatformForgetFailure();
  MakeDirs(game_dir, e.path);
  char target[kPathSize];
  JoinTargetPath(target, game_dir, e);  // fits: checked before the first entry
  return KindOf(e) == EntryKind::kInPlace ? UpdateInPlace(e, target) : ReplaceWhole(e, target);
}

}  // namespace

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
    result = FailAtEntry(refusal.entry, refusal.text, refusal.on_temp, refusal.code);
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
