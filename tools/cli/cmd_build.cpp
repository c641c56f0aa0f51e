// `selfpatch build`: a package from two game trees (the work is in tools/packager).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "tools/cli/build_output.h"
#include "tools/cli/command.h"
#include "tools/cli/output_check.h"
#include "tools/os/os.h"
#include "tools/packager/build_package.h"

namespace {

// Declares the `build` subcommand and carries it out. Parsing fills a shared BuildArguments, and
// the callback returned with the subcommand hands it to RunBuild, which copies the switches into
// BuildOptions and calls BuildPackage. What follows keeps a fixed order: the progress bar's line
// ends, notes and any error go to stderr, then the summary goes to stdout as text or JSON.
// FinishOutput comes last, since it turns the build's status into the exit status once the summary
// has been printed.
struct BuildArguments {
  std::string old_dir;
  std::string new_dir;
  std::string package;
  bool stored = false;
  bool keep_unchanged = false;
  bool allow_downgrade = false;
  // 0 means --jobs was not given. The option's range check starts at 1 and looks only at a value
  // from the command line, so a user cannot pass 0 but this default gets through.
  unsigned jobs = 0;
  bool json = false;
};

int RunBuild(const BuildArguments& args) {
  RemoveUnfinishedOutputOnInterrupt();  // an interrupted build leaves no temporary file behind either
  BuildOptions options;
  options.stored = args.stored;
  options.keep_unchanged = args.keep_unchanged;
  options.allow_downgrade = args.allow_downgrade;
  options.jobs = args.jobs;
  // With stderr sent to a file or pipe the callback stays unset, so no bar is ever made and
  // EndBuildProgress below finds nothing to end.
  if (StderrIsTerminal()) options.progress = DrawBuildProgress;
  BuildResult result = BuildPackage(args.old_dir, args.new_dir, args.package, options);
  // Must come before the messages: they share stderr with the bar, and the first warning would
  // otherwise continue on the bar's line.
  EndBuildProgress();
  PrintBuildMessages(result);
  // Only the summary takes the UTF-8 form; BuildPackage gets the argument as it was given.
  const std::string package = ArgumentToUtf8(args.package);
  if (args.json)
    PrintBuildJson(result, package, args.stored, args.keep_unchanged, stdout);
  else
    PrintBuildText(result, package, args.stored, args.keep_unchanged, stdout);
  // The package is written either way; a summary that did not reach its reader is still a failure.
  return FinishOutput(result.status);
}

}  // namespace

// The options are bound to fields of *args by reference, and parsing writes to them after this
// function has returned. The callback's copy of the shared_ptr is then the only owner, so the
// returned Command has to be kept until parsing and the run are over.
Command AddBuildCommand(CLI::App* parent) {
  auto args = std::make_shared<BuildArguments>();
  CLI::App* app = parent->add_subcommand("build", "Make a package that brings OLD_DIR's game files to NEW_DIR's.");
  app->add_option("OLD_DIR", args->old_dir, "The game as installed now (its update.ini gives the base version)")
      ->required();
  app->add_option("NEW_DIR", args->new_dir, "The game as the package leaves it")->required();
  app->add_option("-o,--output", args->package, "Package file to write")->required()->type_name("PACKAGE");
  app->add_flag("--stored", args->stored, "Store the payload uncompressed instead of bzip2");
  app->add_flag("--keep-unchanged", args->keep_unchanged,
                "List unchanged files as in-place entries without data, so the installer insists on them");
  app->add_option("--jobs", args->jobs, "Threads that read, diff and compress (default: one per core)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1024u));
  app->add_flag("--allow-downgrade", args->allow_downgrade,
                "Build a package whose NEW_DIR version is lower than OLD_DIR's (a warning is still printed)");
  app->add_flag("--json", args->json, "Print the summary as one JSON document");
  // The exit statuses listed here are kept by hand: RunBuild passes BuildPackage's status on, so a
  // status added there needs a line here as well.
  app->footer(
      "Every regular file of NEW_DIR that is new or differs from OLD_DIR becomes an entry: in-place\n"
      "blocks where the file did not shrink and they cost less than the whole file in the compressed\n"
      "payload (by trial compression; with --stored, where they are smaller), else the whole file.\n"
      "update.ini comes last. Files only in OLD_DIR, symbolic links, special files and empty folders\n"
      "cannot be expressed and are listed as warnings on stderr. PACKAGE is written beside itself\n"
      "under a temporary name and renamed into place only when complete. A progress bar is drawn on\n"
      "stderr when stderr is a terminal.\n"
      "\n"
      "Exit status:\n"
      "  0   the package was written\n"
      "  1   a tree, a file or PACKAGE cannot be read or written (or a file changed during the build)\n"
      "  2   OLD_DIR or NEW_DIR has no readable update.ini with a valid [Setting] Version\n"
      "  3   NEW_DIR's version equals OLD_DIR's\n"
      "  4   NEW_DIR's [Setting] Game differs from OLD_DIR's\n"
      "  5   a path the package cannot hold (no code page 936 form, too long, not a Windows name)\n"
      "  6   a file in one tree is a folder in the other\n"
      "  7   a file of 4 GiB or more, or a payload over 4 GiB\n"
      "  8   NEW_DIR's version is lower than OLD_DIR's (OLD_DIR and NEW_DIR swapped?), without\n"
      "      --allow-downgrade\n"
      "  74  the summary could not be written to stdout (stdout full or closed)\n"
      "  64  usage error");
  return {app, [args] { return RunBuild(*args); }};
}
