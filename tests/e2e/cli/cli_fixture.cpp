// CliFixture and the shared helpers of the CLI tests.
#include "tests/e2e/cli/cli_fixture.h"

#include <stdexcept>

#include "tests/unit/texts_utf8.h"

// Starts the built program in `work` and prepares the packages and expected texts that tests
// compare with. Every run ends in RunCliOn, which puts the program's path before the arguments;
// Apply first stores its bytes through WritePackage and then runs on the `game` directory.
ProcessResult CliFixture::RunCli(const std::vector<std::string>& args, bool terminal) const {
  return RunCliOn(args, terminal, terminal);
}

ProcessResult CliFixture::RunCliOn(const std::vector<std::string>& args, bool stdout_terminal,
                                   bool stderr_terminal) const {
  std::vector<std::string> command = {SELFPATCH_CLI};
  command.insert(command.end(), args.begin(), args.end());
  ProcessOptions options;
  options.cwd = work.native();
  options.stdout_terminal = stdout_terminal;
  options.stderr_terminal = stderr_terminal;
  return RunProcess(command, options);
}

std::string CliFixture::WritePackage(const std::string& bytes, const std::string& name) const {
  work.Write(name, bytes);
  return work.native() + "/" + name;
}

// Options go before the two paths. The package always gets the default name, so a second call
// writes to the same file.
ProcessResult CliFixture::Apply(const std::string& bytes, const std::vector<std::string>& options) const {
  std::vector<std::string> args = {"apply"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(WritePackage(bytes));
  args.push_back(game.engine());
  return RunCli(args);
}

std::string PackageOf(const std::vector<EntrySpec>& entries, bool compressed) {
  PackageParts layout;
  layout.base_version = kVersion;
  layout.compressed = compressed;
  layout.payload = EncodePayload(entries);
  return EncodePackage(layout);
}

// Only the first %s is replaced, and a text without one is returned as it is. An unknown name
// throws, so a misspelled one fails the test instead of comparing with an empty string.
std::string Utf8Text(const std::string& name, const std::string& path) {
  for (const TextCase& text : kTextCases) {
    if (name != text.name) continue;
    std::string out = text.utf8;
    size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, path);
    return out;
  }
  throw std::invalid_argument("no text " + name);
}

std::string EngineJoin(const std::string& dir, const std::string& path) { return dir + "\\" + path; }

std::string ProgressLines(const std::vector<int>& positions) {
  std::string out;
  for (int p : positions) out += "progress " + std::to_string(p) + "\n";
  return out;
}
