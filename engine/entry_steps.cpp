// The shared steps of the entry phase: writes ended, temporary files copied, failures reported.
#include "engine/entry_steps.h"

#include <cerrno>
#include <cstdint>

#include "engine/file_helpers.h"
#include "engine/game_dir.h"
#include "engine/path_limits.h"
#include "engine/report.h"
#include "engine/result_codes.h"
#include "engine/texts.h"
#include "platform/platform.h"

namespace {

constexpr int kCopyTries = 3;
constexpr uint32_t kCopyWaitMs = 1000;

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

int FailAtEntry(const PatchEntry& e, const char* text, bool on_temp, int code) {
  char target[kPathSize], temp[kPathSize];
  JoinTargetPath(target, game_dir, e);  // fits: checked before the first entry
  // Fits: the whole-package check held whole-file targets to 255 bytes.
  if (on_temp && std::snprintf(temp, sizeof temp, "%s.tmp", target) >= static_cast<int>(sizeof temp)) temp[0] = '\0';
  return FailWithPath(text, on_temp ? temp : target, code);
}

int EndAsFailedEntry(int code, int* stop_flag) {
  *stop_flag = 1;
  ReportProgress(100);
  return code;
}

int RefuseEntry(const PatchEntry& e, int* stop_flag) {
  PlatformForgetFailure();  // a refusal of the name, no failed call
  const bool in_place = KindOf(e) == EntryKind::kInPlace;
  return EndAsFailedEntry(FailAtEntry(e, in_place ? kTextOpenFile : kTextCreateFile, !in_place, PATCH_E_OPEN),
                          stop_flag);
}

FILE* CreateTemp(const char* target, char* temp) {
  // Fits: the whole-package check holds whole-file targets to 255 bytes.
  const int temp_length = std::snprintf(temp, kPathSize, "%s.tmp", target);
  FILE* file = temp_length < static_cast<int>(kPathSize) ? PlatformOpenFile(temp, "wb") : nullptr;
  if (file == nullptr) FailWithPath(kTextCreateFile, temp, PATCH_E_OPEN);
  return file;
}

int CopyOverTarget(const char* temp, const char* target) {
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
