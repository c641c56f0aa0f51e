// The selfpatch toolkit: parses the command line and runs the chosen subcommand.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/cli/build_version.h"
#include "tools/cli/command.h"
#include "tools/cli/display.h"
#include "tools/cli/exit_codes.h"
#include "tools/os/os.h"

namespace {

// A usage error names the problem, then shows the usage of the command it concerns.
std::string UsageFailure(const CLI::App* app, const CLI::Error& e) {
  return std::string("selfpatch: ") + e.what() + "\n\n" + app->help();
}

int Run(int argc, char** argv) {
  PrepareStandardStreams();
  CLI::App app{"Tools for selfpatch packages: apply one to a game directory, inspect or verify one, build one.",
               "selfpatch"};
  app.require_subcommand(1);
  app.failure_message(UsageFailure);
  app.footer(
      "Exit status 64: usage error; 70: internal error (such as memory exhausted). Each command's --help\n"
      "lists its other statuses.");

  app.set_version_flag("--version",
                       std::string("selfpatch ") + kSelfpatchVersion + " (commit " + kSelfpatchCommit + ")",
                       "Print the version and the commit it was built from, and exit");

  const std::vector<Command> commands = {AddApplyCommand(&app), AddInspectCommand(&app), AddVerifyCommand(&app),
                                         AddBuildCommand(&app), AddMakeInstallerCommand(&app)};
  // A first word that is no option and no command is named as an unknown command, with the
  // list, rather than left to the parser's "A subcommand is required".
  if (argc > 1 && argv[1][0] != '-') {
    std::string names;
    bool known = false;
    for (const Command& command : commands) {
      known = known || command.app->get_name() == argv[1];
      names += (names.empty() ? "" : ", ") + command.app->get_name();
    }
    if (!known) {
      std::fprintf(stderr, "selfpatch: unknown command \"%s\"; the commands are %s\n\n%s",
                   DisplayUtf8(ArgumentToUtf8(argv[1])).c_str(), names.c_str(), app.help().c_str());
      return kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help prints the usage and succeeds; every other parse error is a usage error.
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }
  for (const Command& command : commands)
    if (command.app->parsed()) return command.run();
  return kExitUsage;
}

}  // namespace

// Nothing may leave main as an exception: the C++ runtime would abort without a word.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "selfpatch: internal error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "selfpatch: internal error\n");
  }
  return kExitInternal;
}
