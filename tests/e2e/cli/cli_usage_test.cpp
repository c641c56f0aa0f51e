// The command line itself: usage errors exit 64 with a usage text, --help succeeds.
#include <gtest/gtest.h>

#include "tests/e2e/cli/cli_fixture.h"

namespace {

// Runs the selfpatch command with tables of arguments and checks its exit status, its text and the
// stream that text goes to. A row of kCases becomes one UsageTest, which swaps the placeholders
// for real paths, runs the command and compares the game directory with a snapshot taken before
// the run. VersionTest takes the --version line apart. ProgressBarTest runs the rows of kBarCases
// with one of the two output streams a terminal.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // "PKG" and "DIR" stand for a real package and game directory
  int status;
  const char* output;  // in stdout for status 0, in stderr otherwise
};

// GoogleTest finds this overload through the argument's type and prints the row's name in a
// failure instead of the bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

// The names become test names, so a new row needs one of its own. The expected output is a part of
// the stream's text, not the whole of it. The two game id rows pass 32 bytes, one more than the
// limit of 31 their names give.
const UsageCase kCases[] = {
    {"NoCommand", {}, 64, "Usage: selfpatch [OPTIONS] SUBCOMMAND"},
    {"UnknownCommand", {"frobnicate"}, 64, "Usage: selfpatch"},
    {"UnknownCommandNamedWithTheList",
     {"frobnicate", "PKG"},
     64,
     "selfpatch: unknown command \"frobnicate\"; the commands are apply, inspect, verify, build, make-installer\n"},
    {"Version", {"--version"}, 0, "selfpatch 1.0.0 (commit "},
    {"ApplyWithoutArguments", {"apply"}, 64, "Usage: selfpatch apply"},
    {"ApplyWithoutGameDir", {"apply", "PKG"}, 64, "Usage: selfpatch apply"},
    {"ApplyWithExtraArgument", {"apply", "PKG", "DIR", "more"}, 64, "Usage: selfpatch apply"},
    {"ApplyUnknownOption", {"apply", "--bogus", "PKG", "DIR"}, 64, "Usage: selfpatch apply"},
    {"ApplyGameIdOver31Bytes", {"apply", "--game-id", std::string(32, 'k'), "PKG", "DIR"}, 64, "--game-id"},
#ifndef _WIN32  // Linux arguments are UTF-8; this one has no code page 936 form
    {"ApplyGameDirWithoutCp936Form", {"apply", "PKG", "\xF0\x9F\x98\x80"}, 64, "GAME_DIR"},
#endif
    {"ApplyLogWithoutFile", {"apply", "PKG", "DIR", "--log"}, 64, "Usage: selfpatch apply"},
    {"InspectWithoutPackage", {"inspect"}, 64, "Usage: selfpatch inspect"},
    {"InspectTwoPackages", {"inspect", "PKG", "PKG"}, 64, "Usage: selfpatch inspect"},
    {"InspectMaxEntriesNotANumber", {"inspect", "--max-entries", "many", "PKG"}, 64, "--max-entries"},
    {"VerifyWithoutPackage", {"verify"}, 64, "Usage: selfpatch verify"},
    {"VerifyAgainstWithoutDir", {"verify", "PKG", "--against"}, 64, "Usage: selfpatch verify"},
    {"VerifyGameIdWithoutAgainst", {"verify", "--game-id", "kv", "PKG"}, 64, "--against"},
    {"VerifyGameIdOver31Bytes",
     {"verify", "--game-id", std::string(32, 'k'), "--against", "DIR", "PKG"},
     64,
     "--game-id"},
    {"Help", {"--help"}, 0, "Usage: selfpatch [OPTIONS] SUBCOMMAND"},
    {"ApplyHelp", {"apply", "--help"}, 0, "Exit status:"},
    {"InspectHelp", {"inspect", "--help"}, 0, "Exit status:"},
    {"VerifyHelp", {"verify", "--help"}, 0, "13  --against: a file is missing"},
    {"BuildWithoutOutput", {"build", "DIR", "DIR"}, 64, "--output"},
    {"BuildWithoutNewDir", {"build", "DIR", "-o", "x.bin"}, 64, "Usage: selfpatch build"},
    {"BuildNoJobs", {"build", "DIR", "DIR", "-o", "x.bin", "--jobs", "0"}, 64, "--jobs"},
    {"BuildHelp", {"build", "--help"}, 0, "Exit status:"},
};

// CliFixture cannot itself derive from ::testing::Test: TestWithParam already does, and a second
// Test base would make the conversion to Test ambiguous.
class UsageTest : public CliFixture, public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, ExitsWithUsageStatus) {
  const UsageCase& c = GetParam();
  game.Write("update.ini", kIni);
  const std::string package = WritePackage(PackageOf({WholeFileEntry("a.txt", "a")}));
  std::vector<std::string> args;
  // Only a whole argument is replaced: apply PKG DIR more runs with the package path, the game
  // directory and the word more.
  for (const std::string& a : c.args) args.push_back(a == "PKG" ? package : a == "DIR" ? game.engine() : a);
  // Taken after update.ini is written, so a difference at the end comes from the run.
  const auto before = game.Snapshot();

  ProcessResult r = RunCli(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  // Help and version text must be on stdout and a usage error on stderr; searching both streams
  // would let a message sent to the wrong one pass.
  const std::string& shown = c.status == 0 ? r.out : r.err;
  EXPECT_NE(shown.find(c.output), std::string::npos) << shown;
  EXPECT_EQ(game.Snapshot(), before);
  EXPECT_FALSE(work.Exists("update.log"));
}

INSTANTIATE_TEST_SUITE_P(Arguments, UsageTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// --version names the version and the commit the build was configured from.
class VersionTest : public CliFixture, public ::testing::Test {};

TEST_F(VersionTest, NamesTheVersionAndTheCommit) {
  ProcessResult r = RunCli({"--version"});
  EXPECT_EQ(r.status, 0);
  const std::string lead = "selfpatch 1.0.0 (commit ";
  // rfind from position 0 can match at the start and nowhere else. This has to be an ASSERT,
  // because substr below throws when the output is shorter than the 24 characters of lead.
  ASSERT_EQ(r.out.rfind(lead, 0), 0u) << r.out;
  // Leaves off the closing parenthesis and newline too: an output of 38 characters leaves 38 - 24
  // - 2 = 12 for the commit.
  const std::string commit = r.out.substr(lead.size(), r.out.size() - lead.size() - 2);
  EXPECT_EQ(r.out.substr(r.out.size() - 2), ")\n") << r.out;
  EXPECT_TRUE(commit == "unknown" ||
              (commit.size() == 12 && commit.find_first_not_of("0123456789abcdef") == std::string::npos))
      << commit;
}

// The progress bar goes where a person looks: drawn when stderr is a terminal, whatever stdout
// is, and never written into a file that stderr was sent to. apply's lines go to stdout unless
// it is a terminal.
struct BarCase {
  const char* name;
  const char* command;  // apply, verify or build
  bool stdout_terminal;
  bool stderr_terminal;
  bool bar;    // the bar's frames in stderr
  bool lines;  // apply: "progress N" lines on stdout
};

void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

// In each row exactly one stream is a terminal, so a bar that followed stdout instead of stderr
// would fail both rows of its command.
const BarCase kBarCases[] = {
    {"ApplyStderrTerminal", "apply", false, true, true, true},
    {"ApplyStdoutTerminalOnly", "apply", true, false, false, false},
    {"VerifyStderrTerminal", "verify", false, true, true, false},
    {"VerifyStdoutTerminalOnly", "verify", true, false, false, false},
    {"BuildStderrTerminal", "build", false, true, true, false},
    {"BuildStdoutTerminalOnly", "build", true, false, false, false},
};

class ProgressBarTest : public CliFixture, public ::testing::TestWithParam<BarCase> {};

TEST_P(ProgressBarTest, IsDrawnWhenStderrIsATerminal) {
#ifdef _WIN32
  GTEST_SKIP() << "no pseudo-terminal under Windows";
#else
  const BarCase& c = GetParam();
  game.Write("update.ini", kIni);
  const std::string package = WritePackage(PackageOf({WholeFileEntry("a.txt", "a")}));
  std::vector<std::string> args;
  // command is a char pointer; without the std::string the comparison would be between addresses.
  // A name that matches none of the three leaves args empty.
  if (std::string(c.command) == "apply") args = {"apply", package, game.engine()};
  if (std::string(c.command) == "verify") args = {"verify", "--against", game.engine(), package};
  if (std::string(c.command) == "build") {
    work.Write("old/update.ini", kIni);
    work.Write("new/update.ini", "[Setting]\r\nGame=kv\r\nVersion=0.7.179\r\n");
    work.Write("new/a.txt", "a");
    args = {"build", work.native() + "/old", work.native() + "/new", "-o", work.native() + "/p.bin"};
  }
  ProcessResult r = RunCliOn(args, c.stdout_terminal, c.stderr_terminal);
  EXPECT_EQ(r.status, 0) << r.err;
  // Comparing the search result with the flag checks both ways: the 100% frame has to be there
  // when bar is true and absent when it is false.
  EXPECT_EQ(r.err.find("] 100%") != std::string::npos, c.bar) << r.err;
  if (!c.bar) {
    // The missing 100% frame alone would not rule out a bar that stopped early; a carriage return,
    // which redraws a line in place, would give it away.
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
  }
  EXPECT_EQ(r.out.find("progress 100\n") != std::string::npos, c.lines) << r.out;
#endif
}

INSTANTIATE_TEST_SUITE_P(Streams, ProgressBarTest, ::testing::ValuesIn(kBarCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
