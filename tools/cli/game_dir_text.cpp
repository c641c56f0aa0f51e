// GameDirReason and the names of a game id's source.
#include "tools/cli/game_dir_text.h"

#include "tools/cli/display.h"

// Words the outcome of a game directory check, and where the chosen game id came from, for the
// commands' reports. Each switch returns straight from its case and has no default, so an unlisted
// value falls through to an empty string. The ids in the other-game message go through
// DisplayPath, since they may hold control bytes or code page 936 text.
std::string GameDirReason(const GameDirCheck& check, const std::string& game_id) {
  switch (check.problem) {
    case GameDirProblem::kNone:
      return "";
    case GameDirProblem::kNoFolder:
      return "no such folder";
    case GameDirProblem::kNotFolder:
      return "not a folder";
    case GameDirProblem::kPathTooLong:
      return "the path of its update.ini would take more than 259 bytes";
    case GameDirProblem::kNoIni:
      return "no update.ini";
    case GameDirProblem::kIniUnreadable:
      return "update.ini cannot be opened for reading";
    case GameDirProblem::kOtherGame:
      // An empty game_id is spelled out, or the sentence would end after "expected".
      return "update.ini has Game=" + DisplayPath(check.found_game) + ", expected " +
             (game_id.empty() ? std::string("an empty Game") : DisplayPath(game_id));
  }
  return "";
}

const char* GameIdSourceText(const ChosenGameId& chosen, bool installer) {
  switch (chosen.source) {
    case ChosenGameId::Source::kGiven:
      return "given by --game-id";
    case ChosenGameId::Source::kPackage:
      return "from the package's update.ini";
    case ChosenGameId::Source::kFallback:
      return installer ? "the installer's own" : "the stock installer's: the package's update.ini names no game";
  }
  return "";
}
const char* GameIdSourceId(const ChosenGameId& chosen, bool installer) {
  switch (chosen.source) {
    case ChosenGameId::Source::kGiven:
      return "given";
    case ChosenGameId::Source::kPackage:
      return "package";
    case ChosenGameId::Source::kFallback:
      // With the fallback source, installer true gives "installer" and false gives "default".
      return installer ? "installer" : "default";
  }
  return "";
}
