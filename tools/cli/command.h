// The subcommands of the selfpatch toolkit: each file adds one to the application.
#pragma once

#include <functional>

namespace CLI {
class App;
}

struct Command {
  CLI::App* app;             // the subcommand, owned by its parent
  std::function<int()> run;  // runs it once the command line parsed; returns the exit status
};

// `selfpatch apply`: the installer's run, headless.
Command AddApplyCommand(CLI::App* parent);

// `selfpatch inspect`: the layout and well-formedness of a package.
Command AddInspectCommand(CLI::App* parent);

// `selfpatch verify`: every rule of a package, and a dry run against a game directory.
Command AddVerifyCommand(CLI::App* parent);

// `selfpatch build`: a package from two game trees.
Command AddBuildCommand(CLI::App* parent);

// `selfpatch make-installer`: a stub installer with a package and strings put in.
Command AddMakeInstallerCommand(CLI::App* parent);
