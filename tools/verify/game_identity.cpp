// GameOfPackage, ChooseGameId and CheckGameDirectory.
#include "tools/verify/game_identity.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/dir_check.h"
#include "engine/entry_cursor.h"
#include "engine/file_helpers.h"
#include "engine/package_layout.h"
#include "engine/path_limits.h"
#include "platform/platform.h"
#include "tools/verify/payload_stream.h"
#include "tools/verify/scratch_dir.h"

namespace {

// Finds the game a package was built for, picks the id that folders are checked against and
// explains why a folder is refused. GameOfPackage walks the payload's entries to the last one and,
// when that writes the ini whole, hands its bytes to ReadGame, which passes them through a scratch
// file because the profile reader takes a path. ChooseGameId then ranks that result between an
// explicit id and a fallback. Both places that read Game use a buffer of kGameIdSize, so a long
// value is cut alike in the package and in the folder.
constexpr const char* kIniName = "update.ini";

// [Setting] Game of the ini text `ini`, read by the platform's profile reader (the installer's
// own call on Windows) from a scratch copy, cut to the installer's 31 bytes.
bool ReadGame(const std::vector<unsigned char>& ini, std::string* game) {
  ScratchDir scratch;
  const std::string path = scratch.NewFile();
  if (path.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(ini.data(), 1, ini.size(), f) == ini.size();
  // The close comes first in the test so that the file is closed after a short write too; buffered
  // bytes may also fail to reach the disk only at this point.
  if (std::fclose(f) != 0 || !written) return false;
  char value[kGameIdSize];
  PlatformReadProfileString("Setting", "Game", "", value, sizeof value, path.c_str());
  *game = value;
  return true;
}

}  // namespace

PackageGame GameOfPackage(const unsigned char* bytes, uint32_t size, const HeldPayload* held) {
  PackageGame result;
  PackageLayout layout;
  // A layout fault alone does not end the search: as long as the stored bytes were located, their
  // entries are still walked.
  if (ReadPackageLayout(bytes, size, HeaderSizeRule::kAnyThatFits, &layout) != PayloadFault::kNone &&
      layout.stored == nullptr)
    return result;
  const uint32_t payload_size = layout.header.payload_size;
  if (!layout.compressed && layout.stored_size != payload_size) return result;
  // Held bytes are used only when their size agrees with this header's payload_size; they are
  // already decoded, so the stream is then told that nothing is compressed.
  const bool from_held = held != nullptr && held->held() && held->size == payload_size;
  PayloadStream stream(from_held ? held->data : layout.stored, from_held ? payload_size : layout.stored_size,
                       !from_held && layout.compressed, payload_size, nullptr, false);
  std::vector<unsigned char> ini;
  EntryCursor entries(stream.source(), payload_size);
  while (entries.Next() == EntryStep::kEntry) {
    const PatchEntry& e = entries.entry();
    // The entry is the last when its data takes up all that is left: with 500 bytes left, a
    // data_size of 500 ends the payload, while 200 leaves 300 for another entry.
    const bool last = e.data_size == entries.left_for_data();
    // The NUL is looked for first because the comparison needs a terminated string, and a path
    // field may be filled to its end.
    const bool named =
        std::memchr(e.path, '\0', kEntryPathSize) != nullptr && PlatformCompareNoCase(e.path, kIniName) == 0;
    // The size is tested before the buffer is resized, so a huge data_size never turns into an
    // allocation.
    if (last && named && KindOf(e) == EntryKind::kWholeFile && e.data_size <= kMaxPackageIniBytes) {
      ini.resize(e.data_size);
      if (!entries.ReadData(ini.data(), ini.size())) return result;
      result.has_ini = ReadGame(ini, &result.game);
      return result;
    }
  }
  return result;
}

ChosenGameId ChooseGameId(const std::string* given, const PackageGame& package, const std::string& fallback) {
  // Only the pointer is tested, so an explicitly given empty id still wins over the package's.
  if (given != nullptr) return {*given, ChosenGameId::Source::kGiven};
  if (package.has_ini && !package.game.empty()) return {package.game, ChosenGameId::Source::kPackage};
  return {fallback, ChosenGameId::Source::kFallback};
}

GameDirCheck CheckGameDirectory(const char* dir, const char* game_id) {
  GameDirCheck check;
  // The engine's own check decides; the probes below only look for the reason of a refusal, or do
  // the whole check when game_id is null.
  if (game_id != nullptr && IsGameDirectory(dir, game_id)) return check;
  // The length first: the installer joins the path before it looks at anything, and Windows
  // finds nothing at a path that long.
  char ini_path[kPathSize];
  if (!JoinPath(ini_path, dir, kIniName)) {
    check.problem = GameDirProblem::kPathTooLong;
    return check;
  }
  const PathKind folder = PlatformPathKind(dir);
  if (folder == PathKind::kMissing) {
    check.problem = GameDirProblem::kNoFolder;
  } else if (folder != PathKind::kDirectory) {
    check.problem = GameDirProblem::kNotFolder;
  } else if (PlatformPathKind(ini_path) == PathKind::kMissing) {
    check.problem = GameDirProblem::kNoIni;
  } else if (FILE* ini = PlatformOpenFile(ini_path, "rb")) {
    std::fclose(ini);
    if (game_id == nullptr) return check;
    char value[kGameIdSize];
    PlatformReadProfileString("Setting", "Game", "", value, sizeof value, ini_path);
    // Reached only with an id that IsGameDirectory refused although the ini opens, which leaves
    // the Game value as the reason.
    check.problem = GameDirProblem::kOtherGame;
    check.found_game = value;
  } else {
    check.problem = GameDirProblem::kIniUnreadable;
  }
  return check;
}

const char* GameDirProblemId(GameDirProblem problem) {
  switch (problem) {
    case GameDirProblem::kNone:
      return nullptr;
    case GameDirProblem::kNoFolder:
      return "no-folder";
    case GameDirProblem::kNotFolder:
      return "not-a-folder";
    case GameDirProblem::kPathTooLong:
      return "path-too-long";
    case GameDirProblem::kNoIni:
      return "no-update-ini";
    case GameDirProblem::kIniUnreadable:
      return "update-ini-unreadable";
    case GameDirProblem::kOtherGame:
      return "other-game";
  }
  return "?";
}
