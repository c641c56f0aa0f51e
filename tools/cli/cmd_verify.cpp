// `selfpatch verify`: proves a package well formed, and with --against, what the installer
// would meet in a game directory, changing nothing there.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "tools/cli/command.h"
#include "tools/cli/cp936_option.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/game_dir_text.h"
#include "tools/cli/output_check.h"
#include "tools/cli/package_source.h"
#include "tools/cli/progress_bar.h"
#include "tools/cli/verify_output.h"
#include "tools/os/os.h"
#include "tools/os/package_file.h"
#include "tools/verify/game_identity.h"
#include "tools/verify/verify_package.h"

namespace {

// Judges a package by the rules of its format and, when a game directory is named, by what the
// installer would find there. RunVerify opens the package or the installer carrying it and runs
// VerifyPackage; only a well-formed package goes on to VerifyAgainst, which works on the same
// bytes and the payload already decoded. The results are gathered in a VerifyRun, printed as text
// or JSON, and reduced to one exit status. The VerifyRun points to reports that are locals of
// RunVerify, so the printing has to happen before that function returns.
struct VerifyOptions {
  std::string package;
  std::string against;
  std::optional<std::string> game_id;
  bool json = false;
};

// The status of a dry run: the first check the installer would fail, in its order.
int AgainstStatus(const AgainstReport& a) {
  // A dry run that could not be completed is reported ahead of everything it did find. After that
  // the first failing check wins: an accepted directory with both the wrong version and missing
  // files gives 10, not 13.
  if (!a.failure.empty()) return kExitUnreadable;
  if (!a.game_dir_accepted) return kExitNotGameDir;
  if (!a.version_matches) return kExitVersionDiffers;
  if (!a.would_apply()) return kExitWouldFail;
  return 0;
}

// The bar is drawn only on a terminal's stderr; off one, nothing but the report is written.
VerifyProgress BarFor(std::optional<ProgressBar>* bar, const char* label) {
  // An empty callback stands for "no progress wanted".
  if (!StderrIsTerminal()) return nullptr;
  bar->emplace(label);
  // The callback holds a pointer to the caller's optional, not a bar of its own. The optional must
  // outlive the callback and may be reset only once the check using it has returned.
  return [bar](uint64_t done, uint64_t total) { (*bar)->Draw(done, total); };
}

// `against` says whether the option was given at all, which the string alone could not tell from
// an empty one.
int RunVerify(const VerifyOptions& options, bool against) {
  PackageSource source;
  if (!source.Open(options.package)) {
    // Two kinds of failure are kept apart: a file that cannot be read gives 1, and one that was
    // read but holds no usable package gives 2, like a broken rule.
    if (source.unreadable()) {
      std::fprintf(stderr, "selfpatch verify: cannot read %s: %s\n", options.package.c_str(), source.failure().c_str());
      return kExitUnreadable;
    }
    std::fprintf(stderr, "selfpatch verify: %s is %s\n", options.package.c_str(), source.failure().c_str());
    return kExitMalformed;
  }
  std::optional<ProgressBar> bar;
  // With --against the payload is decoded once and held for both checks, as apply holds it;
  // plain verify streams it in bounded memory.
  HeldPayload held;
  // The verdict is a named local because `run` and the dry run refer to it later. Without
  // --against a null pointer is passed in place of `held`, so the payload is not kept.
  const PackageVerdict verdict =
      VerifyPackage(source.data(), source.size(), BarFor(&bar, "verify "), against ? &held : nullptr);
  // Takes the bar away before anything else is printed and frees the variable for the dry run's
  // bar.
  bar.reset();
  int status = verdict.well_formed() ? 0 : kExitMalformed;

  VerifyRun run;
  run.package = options.package;
  run.verdict = &verdict;
  // Set only for an installer, so a plain package file leaves it as constructed.
  if (source.is_installer()) run.installer = options.package;
  // Declared outside the branch because run.against points to it until the report is printed.
  AgainstReport report;
  // A malformed package skips the dry run even when one was asked for, and the status stays that
  // of the broken rule.
  if (against && verdict.well_formed()) {
    // The id the installer checks: --game-id, an installer's own, else the Game of the
    // update.ini the package writes, else the stock installer's.
    const ChosenGameId chosen = GameIdFor(options.game_id, source, &held);
    AgainstOptions dry;
    ArgumentToCp936(options.against, &dry.game_dir);  // validated while parsing
    dry.game_id = chosen.id;
    report = VerifyAgainst(source.data(), source.size(), verdict, dry, BarFor(&bar, "dry run"), &held);
    bar.reset();
    run.against = &report;
    // The report shows the directory as typed, while the dry run gets the code page 936 form.
    run.game_dir = options.against;
    run.game_id = chosen.id;
    run.game_id_source = GameIdSourceText(chosen, source.is_installer());
    run.game_id_source_id = GameIdSourceId(chosen, source.is_installer());
    // Replaces the 0 of the well-formed package, so from here the status speaks for the directory.
    status = AgainstStatus(report);
  }

  if (options.json)
    PrintVerifyJson(run, stdout);
  else
    PrintVerifyText(run, stdout);
  // A report that did not reach its reader is a failure of its own, whatever it says.
  return FinishOutput(status);
}

}  // namespace

Command AddVerifyCommand(CLI::App* parent) {
  // Shared with the returned lambda, because parsing fills the fields after this function has
  // returned.
  auto options = std::make_shared<VerifyOptions>();
  CLI::App* app = parent->add_subcommand(
      "verify", "Check every rule of a package, and with --against, dry-run it on a game directory.");
  app->add_flag("--json", options->json, "Print one JSON document instead of text");
  // The option is kept in a variable for the dependency of --game-id and for the count at the end.
  // SIZE_MAX sets no length limit: the directory only needs a code page 936 form.
  CLI::Option* against =
      app->add_option("--against", options->against,
                      "Also check what the installer would meet in this game directory, changing nothing there")
          ->type_name("GAME_DIR")
          ->check(Cp936Text(SIZE_MAX));
  // `needs` makes the id without --against a usage error, since a check of the package alone never
  // looks at it. The length limit leaves room for the NUL in the installer's buffer.
  app->add_option("--game-id", options->game_id,
                  "With --against: the identifier update.ini's [Setting] Game must match, ignoring case "
                  "(default: an installer's own; for a package file the Game of the update.ini it writes, else kv)")
      ->type_name("ID")
      ->check(Cp936Text(kMaxGameIdBytes))
      ->needs(against);
  app->add_option("PACKAGE", options->package, "Package file, or an installer .exe carrying one")->required();
  // The exit statuses listed here follow the order of AgainstStatus, so a change there has to be
  // made in this text as well.
  app->footer(
      "Without --against: every rule of the format (preamble, header, header_size 28, payload length,\n"
      "digest, entries filling the payload, paths, blocks within data and file_size, whole-file sizes and\n"
      "digests) and every refusal of the engine; the first broken one is named with its entry, path and\n"
      "block. Paths are judged as if GAME_DIR were empty: a real one adds its length. Beside each\n"
      "broken rule stands the installer's verdict: it applies such a package anyway, refuses it (where,\n"
      "with which code) or stops at the entry; in --json the field installer.verdict (applies, refuses,\n"
      "stops-at-entry), with installer.stage and installer.code. The exit status stays the format's.\n"
      "\n"
      "PACKAGE may be an installer .exe, signed or not: the package in its RCDATA \"PATCH_DATA\" is\n"
      "checked, and with --against GAME_DIR is checked against the installer's own game id.\n"
      "\n"
      "With --against GAME_DIR: also the installer's directory check, the installed version against\n"
      "base_version, and every entry simulated in memory (a file that a later entry touches again is kept\n"
      "in a scratch file outside GAME_DIR), with the installer's own check of the in-place targets: each\n"
      "one with blocks opens for update and its blocks laid over it give file_size bytes with digest\n"
      "new_md5 (an old file, an already patched one and one a stopped run left half-written pass), each\n"
      "one without blocks is present; each whole-file target writable. One line per entry: ok, missing,\n"
      "differs (not old_md5, and the blocks would not mend it) or would-fail, with the reason. Nothing in\n"
      "GAME_DIR is created, written or removed. The installer refuses a failing in-place target before\n"
      "its first write, and stops at a failing whole file; the report shows every entry.\n"
      "\n"
      "A progress bar is drawn on stderr when stderr is a terminal.\n"
      "\n"
      "Exit status (with --against, the first failing check in the installer's order):\n"
      "  0   well formed (and with --against: it would apply there, every file as recorded)\n"
      "  1   PACKAGE cannot be read, or the dry run could not be completed (scratch space)\n"
      "  2   PACKAGE breaks a rule; the report names it (an .exe: or carries no package, or its\n"
      "      resources cannot be read)\n"
      "  10  --against: the installed version differs from base_version\n"
      "  12  --against: GAME_DIR is not a game directory (no readable update.ini, another game); the\n"
      "      report says which and why\n"
      "  13  --against: a file is missing, would not come out as new_md5, or would fail\n"
      "  64  usage error\n"
      "  74  the report could not be written");
  // The count is taken when the command runs; read here, before parsing, it would still be 0. The
  // option belongs to the subcommand, so the captured pointer is valid as long as the application
  // exists.
  return {app, [options, against] { return RunVerify(*options, against->count() > 0); }};
}
