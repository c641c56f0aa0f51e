// IsGameDirectory and InstalledVersion.
#include "engine/dir_check.h"

#include "engine/file_helpers.h"
#include "engine/game_dir.h"
#include "engine/version.h"
#include "platform/platform.h"

// Both checks look at nothing but update.ini in the given directory, and answer through their
// return value alone, without reporting why.
bool IsGameDirectory(const char* dir, const char* game_id) {
  char ini_path[kPathSize];
  if (!JoinPath(ini_path, dir, "update.ini")) return false;
  FILE* ini = PlatformOpenFile(ini_path, "rb");
  if (ini == nullptr) return false;
  // Opened only to prove it exists: the read below falls back to an empty value, which the last
  // line accepts.
  std::fclose(ini);

  char value[32];
  PlatformReadProfileString("Setting", "Game", "", value, sizeof value, ini_path);
  return PlatformCompareNoCase(value, "") == 0 || PlatformCompareNoCase(value, game_id) == 0;
}

int32_t InstalledVersion(const char* dir) {
  char ini_path[kPathSize];
  char version[64] = "";
  if (JoinPath(ini_path, dir, "update.ini"))
    PlatformReadProfileString("Setting", "Version", "", version, sizeof version, ini_path);
  return ParseVersion(version);
}
