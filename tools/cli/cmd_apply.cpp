// `selfpatch apply`: the installer's directory check and one run of the engine, headless.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/apply_package.h"
#include "engine/dir_check.h"
#include "engine/game_dir.h"
#include "engine/link_check.h"
#include "engine/report.h"
#include "engine/result_codes.h"
#include "engine/texts.h"
#include "support/update_log.h"
#include "tools/cli/cli_report.h"
#include "tools/cli/command.h"
#include "tools/cli/cp936_option.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/game_dir_text.h"
#include "tools/cli/output_check.h"
#include "tools/cli/package_source.h"
#include "tools/cli/self_target.h"
#include "tools/os/os.h"
#include "tools/os/package_file.h"
#include "tools/verify/game_identity.h"

namespace {

constexpr const char* kDefaultLog = "update.log";

struct ApplyOptions {
  std::optional<std::string> game_id;
  std::string log = kDefaultLog;
  std::string package;
  std::string game_dir;
  bool follow_links = false;
};

int RunApply(const ApplyOptions& options, bool log_given) {
  std::string dir;
  ArgumentToCp936(options.game_dir, &dir);  // validated while parsing

  PackageSource source;
  const bool opened = source.Open(options.package) && source.size() > 0;
  // The id GAME_DIR is checked against (GameIdFor). None when the package could not be read and
  // none was given: then any game's folder passes, for the package's failure to be the one
  // reported.
  std::optional<ChosenGameId> game_id;
  if (options.game_id || opened) game_id = GameIdFor(options.game_id, source);

  // The dialog's check. A directory whose update.ini path does not fit 259 bytes fails it, so
  // an accepted GAME_DIR always fits game_dir.
  const GameDirCheck check = CheckGameDirectory(dir.c_str(), game_id ? game_id->id.c_str() : nullptr);
  if (!check.accepted()) {
    std::string reason = GameDirReason(check, game_id ? game_id->id : "");
    if (check.problem == GameDirProblem::kOtherGame)
      reason += std::string(" (") + GameIdSourceText(*game_id, source.is_installer()) + ")";
    std::fprintf(stderr, "selfpatch apply: %s is not a game directory: %s\n", options.game_dir.c_str(), reason.c_str());
    PrintText(kTextNotGameDir);
    return kExitNotGameDir;
  }
  std::memcpy(game_dir, dir.c_str(), dir.size() + 1);

  // Opened only for an accepted directory, so that a refused command leaves everything as it
  // was; as the installer opens its own, made anew where a file stood and never through what
  // else stands at the name (a link, a FIFO, a device), so nothing is written or waited on there.
  std::string log;
  if (ArgumentToCp936(options.log, &log)) LogOpen(log.c_str());
  if (log_given && (current_log == nullptr || current_log->stream == nullptr))
    std::fprintf(stderr, "selfpatch apply: warning: cannot open the log file %s\n", options.log.c_str());

  SetProgressOutput(!StdoutIsTerminal(), StderrIsTerminal());
  int result;
  if (!opened) {
    // The installer's text says only that the data is bad; the toolkit's line first says why.
    std::fprintf(stderr, "selfpatch apply: cannot open %s: %s\n", options.package.c_str(),
                 source.failure().empty() ? "the file is empty" : source.failure().c_str());
    ReportError(kTextResource);
    result = PATCH_E_RESOURCE;
  } else if (const int64_t entry = source.is_installer() ? -1 : EntryTargetingThePackage(source.file(), game_dir);
             entry >= 0) {
    std::fprintf(stderr, "selfpatch apply: %s is the target of its own entry %lld; copy it out of GAME_DIR first\n",
                 options.package.c_str(), static_cast<long long>(entry));
    ReportError(kTextResource);
    result = PATCH_E_RESOURCE;
  } else {
    int stop_flag = 0;
    follow_links = options.follow_links ? 1 : 0;
    result = ApplyPackage(source.data(), source.size(), &stop_flag);
  }
  WarnIfOutputLost();
  return result < 0 ? -result : result;
}

}  // namespace

Command AddApplyCommand(CLI::App* parent) {
  auto options = std::make_shared<ApplyOptions>();
  CLI::App* app = parent->add_subcommand("apply", "Apply a package to a game directory, as the installer does.");
  CLI::Option* log =
      app->add_option("--log", options->log, "Update log to write instead of ./update.log")->type_name("FILE");
  app->add_option("--game-id", options->game_id,
                  "Game identifier that update.ini's [Setting] Game must match, ignoring case (default: an\n"
                  "installer's own; for a package file the Game of the update.ini it writes, else kv)")
      ->type_name("ID")
      ->check(Cp936Text(kMaxGameIdBytes));
  app->add_flag("--follow-links", options->follow_links,
                "Follow symbolic links below GAME_DIR as the system follows them, instead of refusing them");
  app->add_option("PACKAGE", options->package,
                  "Package file, used as the installer's PATCH_DATA, or an installer .exe carrying one")
      ->required();
  app->add_option("GAME_DIR", options->game_dir, "Game directory holding update.ini")
      ->required()
      ->check(Cp936Text(SIZE_MAX));
  app->footer(
      "GAME_DIR is checked as the installer's dialog checks it, against --game-id, else an installer's\n"
      "own identifier, else the [Setting] Game of the update.ini the package writes (its last entry),\n"
      "else kv. A refused GAME_DIR and a PACKAGE that cannot be read each get one line saying which\n"
      "and why before the installer's text.\n"
      "Progress: a line \"progress N\" on stdout per report and \"done\" after success, unless stdout\n"
      "is a terminal; a bar on stderr when stderr is a terminal, its line ended on an interrupt.\n"
      "Error and success texts go to stderr in UTF-8. The update log is written only once GAME_DIR\n"
      "has been accepted. Paths taken from the package are shown with\n"
      "control bytes and bytes that are no character written as \\xNN. A closed or full stdout does\n"
      "not stop the run: the progress lines are dropped and a warning goes to stderr. The log is\n"
      "made anew: a file at its name is removed first (its other hard links keep their content);\n"
      "a symbolic link there is removed too on Linux, and anything else there (a link on Windows,\n"
      "a folder, a FIFO, a device) means no log.\n"
      "A folder on an entry's way below GAME_DIR, a target or a temporary file that is a symbolic\n"
      "link, and a target with more than one hard link, are refused before the first write (exit\n"
      "7), and every file opened for writing must lie below GAME_DIR (which may itself be a link);\n"
      "--follow-links lifts both.\n"
      "\n"
      "Exit status:\n"
      "  0   the package was applied\n"
      "  1   PACKAGE is missing, unreadable, empty, larger than 4 GiB - 1 bytes, an .exe carrying no\n"
      "      package, or a stored package that names its own file as a target\n"
      "  2   bad preamble or header, or entries that are not well formed\n"
      "  3   payload digest mismatch\n"
      "  4   decompression failed\n"
      "  5   stored payload of another size than the header says\n"
      "  7   a file could not be created, opened or written\n"
      "  8   in-place blocks could not be written\n"
      "  10  installed version differs from the package's base version\n"
      "  11  a new file could not be copied over its target\n"
      "  12  GAME_DIR is not a game directory (no such folder, no readable update.ini, another game,\n"
      "      or a path of 249 bytes or more, whose update.ini path would not fit 259 bytes)\n"
      "  64  usage error");
  return {app, [options, log] { return RunApply(*options, log->count() > 0); }};
}
