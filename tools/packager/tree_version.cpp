// ReadTreeVersion.
#include "tools/packager/tree_version.h"

#include "engine/version.h"
#include "platform/platform.h"
#include "tools/os/os.h"
#include "tools/packager/build_package.h"

namespace {

// The sizes of the installer's own buffers for the two values.
constexpr uint32_t kVersionBytes = 64;
constexpr uint32_t kGameBytes = 32;

}  // namespace

TreeVersion ReadTreeVersion(const std::string& root, const char* label) {
  TreeVersion result;
  const std::string ini = JoinNative(root, "update.ini");
  std::string engine_path;
  InputFile probe;
  NodeInfo info;
  // Opening the file first gives a missing or unreadable update.ini its own message, apart from
  // one whose Version is bad. The kind test also turns away anything that is not a regular file,
  // and it comes last because info is filled by Open.
  if (!EnginePathOf(ini, &engine_path) || !probe.Open(ini, &info) || info.kind != NodeKind::kFile) {
    result.status = kBuildNoVersion;
    result.error = std::string(label) + " has no readable update.ini";
    return result;
  }
  probe.Close();
  char version[kVersionBytes] = "";
  PlatformReadProfileString("Setting", "Version", "", version, sizeof version, engine_path.c_str());
  int32_t number = ParseVersion(version);
  // A bad value shows as a negative number, so this test must come before the cast, which would
  // turn -1 into 4294967295.
  if (number < 0) {
    result.status = kBuildNoVersion;
    result.error = std::string(label) + "'s update.ini has no valid [Setting] Version (a.b.c, each 0 to 999): \"" +
                   PlatformCp936ToUtf8(version) + "\"";
    return result;
  }
  result.version = static_cast<uint32_t>(number);
  // A missing Game is no error: the empty default leaves result.game empty and the status at 0.
  char game[kGameBytes] = "";
  PlatformReadProfileString("Setting", "Game", "", game, sizeof game, engine_path.c_str());
  result.game = game;
  return result;
}
