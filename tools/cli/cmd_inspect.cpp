// `selfpatch inspect`: shows a package's header and entries and names the rules it breaks.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/command.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/inspect_executable.h"
#include "tools/cli/inspect_output.h"
#include "tools/cli/output_check.h"
#include "tools/os/package_file.h"
#include "tools/verify/package_view.h"

namespace {

// Declares the `inspect` subcommand and runs it on one file, which may be a bare package or an
// installer executable. RunInspect opens the file, then branches on its first look at the bytes:
// an executable goes to InspectExecutable, which prints its own report and supplies the status,
// and anything else goes through InspectPackage, whose view is printed as text or JSON. Both
// branches end in FinishOutput, so the exit status also reflects a report that could not be
// written.
struct InspectOptions {
  std::string package;
  bool json = false;
  uint32_t max_entries = 1000;
};

int RunInspect(const InspectOptions& options) {
  PackageFile bytes;
  if (!bytes.Open(options.package)) {
    std::fprintf(stderr, "selfpatch inspect: cannot read %s: %s\n", options.package.c_str(), bytes.failure().c_str());
    return kExitUnreadable;
  }
  // Tested before InspectPackage, which would otherwise judge an installer's bytes as a package
  // and report it malformed. The whole file is copied into a vector for this branch.
  if (LooksLikeExecutable(bytes.data(), bytes.size()))
    return FinishOutput(InspectExecutable(std::vector<unsigned char>(bytes.data(), bytes.data() + bytes.size()),
                                          options.package, options.json, options.max_entries));
  const PackageView view = InspectPackage(bytes.data(), bytes.size(), options.max_entries);
  if (options.json)
    PrintInspectJson(view, options.package, stdout);
  else
    PrintInspectText(view, options.package, stdout);
  // A broken rule outranks an uninspected payload: a view with both gives kExitMalformed, and
  // kExitNotInspected is left for a package in which no broken rule was found.
  const int status = !view.well_formed() ? kExitMalformed : !view.not_inspected.empty() ? kExitNotInspected : 0;
  return FinishOutput(status);
}

}  // namespace

// The callback shares ownership of the options, which parsing fills through references after this
// function has returned; capturing a bare reference instead would leave it dangling.
Command AddInspectCommand(CLI::App* parent) {
  auto options = std::make_shared<InspectOptions>();
  CLI::App* app = parent->add_subcommand("inspect", "Show a package's header and entries, and check its rules.");
  app->add_flag("--json", options->json, "Print one JSON document instead of text");
  // The 1000 in the help text repeats the default of max_entries by hand, so the two have to
  // change together.
  app->add_option("--max-entries", options->max_entries, "Show at most N entries (default 1000, 0: all)")
      ->type_name("N");
  app->add_option("PACKAGE", options->package, "Package file, or an installer .exe carrying one")->required();
  app->footer(
      "The checks follow the installer's order: preamble, header, stored size or decompression, digest,\n"
      "then every entry (bounds, paths, blocks). The first error listed is the one the installer\n"
      "stops at. Paths are judged as if GAME_DIR were empty: a real one adds its length.\n"
      "Empty digests are shown as \"-\" (null in JSON). Paths are shown in UTF-8 with control bytes and\n"
      "bytes that are no code page 936 character written as \\xNN, in the text and in JSON alike.\n"
      "An installer .exe is shown with its resources and strings, then the package it carries.\n"
      "\n"
      "Exit status:\n"
      "  0   well formed (warnings may be shown)\n"
      "  1   PACKAGE cannot be read, or is larger than 4 GiB - 1 bytes\n"
      "  2   PACKAGE breaks a rule; the report names it (an .exe: or carries no package)\n"
      "  3   an .exe whose resources cannot be read\n"
      "  4   the payload was not inspected: it decompresses to more than the 256 MiB inspect holds in\n"
      "      memory (selfpatch verify checks it as a stream)\n"
      "  74  the report could not be written (stdout full or closed)\n"
      "  64  usage error");
  return {app, [options] { return RunInspect(*options); }};
}
