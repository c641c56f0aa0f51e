// `selfpatch apply` killed (SIGKILL) at random moments of a large run: whatever it leaves, a
// second run finishes the tree exactly. `build` and `make-installer` killed or interrupted at
// random moments: an interrupt leaves nothing but a finished output, a kill at most the one
// temporary name that the next run replaces.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/cli/cli_fixture.h"
#include "tests/support/engine_run.h"
#include "tests/support/pe_fixture.h"
#include "tests/support/tree_files.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

constexpr int kWholeFiles = 200;
constexpr int kInPlaceFiles = 40;
constexpr size_t kFileSize = 64 << 10;
const std::string kNewIni = "[Setting]\r\nGame=kv\r\nVersion=0.7.179\r\n";

std::string Bytes(size_t size, int seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7) >> 3);
  return s;
}

std::string InPlaceName(int i) { return "data/p" + std::to_string(i) + ".bin"; }

void PrepareGame(const TempDir& game) {
  game.Write("update.ini", kIni);
  for (int i = 0; i < kInPlaceFiles; ++i) game.Write(InPlaceName(i), Bytes(kFileSize, i));
}

// Whole files in new folders, blocks written into existing files, and update.ini last.
std::string LargePackage() {
  std::vector<EntrySpec> entries;
  for (int i = 0; i < kWholeFiles; ++i)
    entries.push_back(
        WholeFileEntry("w\\" + std::to_string(i % 10) + "\\f" + std::to_string(i), Bytes(kFileSize, 1000 + i)));
  for (int i = 0; i < kInPlaceFiles; ++i) {
    std::vector<BlockSpec> blocks;
    for (uint32_t at = 0; at + 4096 <= kFileSize; at += 8192) blocks.push_back({at == 0 ? 0u : 4096u, Bytes(4096, i)});
    entries.push_back(InPlaceFor("data\\p" + std::to_string(i) + ".bin", Bytes(kFileSize, i), blocks));
  }
  entries.push_back(WholeFileEntry("update.ini", kNewIni));
  return PackageOf(entries, false);
}

class KillTest : public CliFixture, public ::testing::Test {
 protected:
  // Starts apply, kills it after `delay` (unless it ended before), and waits for it.
  void ApplyKilledAfter(const std::string& package, const TempDir& dir, std::chrono::microseconds delay) const {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::chdir(work.native().c_str()) != 0) ::_exit(126);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(SELFPATCH_CLI, SELFPATCH_CLI, "apply", package.c_str(), dir.engine().c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::usleep(static_cast<useconds_t>(delay.count()));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

// Random moments over a run that took `clean`, its start-up included; the seed is in every trace,
// so that a failing moment can be found again.
class KillMoments {
 public:
  explicit KillMoments(std::chrono::microseconds clean)
      : clean_(clean), seed_(std::random_device{}()), random_(seed_), moment_(0, std::max<long>(clean.count(), 1000)) {}
  std::chrono::microseconds Next() { return std::chrono::microseconds(moment_(random_)); }
  std::string Trace(const char* what, std::chrono::microseconds delay) const {
    return "seed " + std::to_string(seed_) + ", " + what + " after " + std::to_string(delay.count()) + " us of a " +
           std::to_string(clean_.count()) + " us run";
  }

 private:
  std::chrono::microseconds clean_;
  unsigned seed_;
  std::mt19937 random_;
  std::uniform_int_distribution<long> moment_;
};

TEST_F(KillTest, SecondRunFinishesTheTreeWhereverTheFirstWasKilled) {
  const std::string package = WritePackage(LargePackage());
  PrepareGame(game);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunCli({"apply", package, game.engine()}).status, 0);
  const auto clean = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const Files final_tree = game.Snapshot();

  KillMoments moments(clean);
  for (int trial = 0; trial < 8; ++trial) {
    const std::chrono::microseconds delay = moments.Next();
    SCOPED_TRACE(moments.Trace("killed", delay));
    TempDir killed;
    PrepareGame(killed);
    ApplyKilledAfter(package, killed, delay);

    // Once update.ini holds the new version the package counts as installed and is refused;
    // what may be left then is the temporary file of that last entry.
    const bool already_installed = killed.Exists("update.ini") && killed.Read("update.ini") == kNewIni;
    ProcessResult again = RunCli({"apply", package, killed.engine()});
    Files after = killed.Snapshot();
    if (already_installed) {
      EXPECT_EQ(again.status, 10) << again.err;
      after.erase(std::remove_if(after.begin(), after.end(), [](const auto& f) { return f.first == "update.ini.tmp"; }),
                  after.end());
    } else {
      EXPECT_EQ(again.status, 0) << again.err;
    }
    EXPECT_TRUE(after == final_tree) << "the tree differs after the second run";
  }
}

// Runs selfpatch with `args` in `dir`, sends `signal_number` after `delay` (unless it ended
// before), and waits for it.
void RunSignalledAfter(const std::vector<std::string>& args, const std::string& dir, int signal_number,
                       std::chrono::microseconds delay) {
  std::vector<char*> argv = {const_cast<char*>(SELFPATCH_CLI)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(SELFPATCH_CLI, argv.data());
    ::_exit(127);
  }
  ::usleep(static_cast<useconds_t>(delay.count()));
  ::kill(pid, signal_number);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// The names in `dir` other than `keep`.
std::vector<std::string> Leftovers(const std::string& dir, const std::string& keep) {
  std::vector<std::string> names;
  for (const auto& [name, content] : ReadTree(dir))
    if (name != keep) names.push_back(name);
  return names;
}

// The command of a case, with its inputs made in `inputs`, writing `output` in `out`.
using CommandMaker = std::vector<std::string> (*)(const TempDir& inputs, const std::string& output);

std::vector<std::string> BuildCommand(const TempDir& inputs, const std::string& output) {
  TreeFiles old_files = {{"update.ini", kIni}}, new_files = {{"update.ini", kNewIni}};
  for (int i = 0; i < 24; ++i) {
    old_files.push_back({"d/f" + std::to_string(i), Bytes(256 << 10, i)});
    new_files.push_back({"d/f" + std::to_string(i), Bytes(256 << 10, 100 + i)});
  }
  WriteTree(TreePath(inputs.native(), "old"), old_files);
  WriteTree(TreePath(inputs.native(), "new"), new_files);
  return {"build", TreePath(inputs.native(), "old"), TreePath(inputs.native(), "new"), "-o", output};
}

// A stub built in code and a package of 24 MiB, so that writing the installer takes a while.
std::vector<std::string> MakeInstallerCommand(const TempDir& inputs, const std::string& output) {
  const auto stub = MakePeFixture(InstallerLikeResources());
  inputs.Write("stub.exe", std::string(stub.begin(), stub.end()));
  inputs.Write(
      "p.bin",
      PackageOf({WholeFileEntry("big.bin", Bytes(24 << 20, 7)), WholeFileEntry("update.ini", kNewIni)}, false));
  return {"make-installer",
          "--stub",
          TreePath(inputs.native(), "stub.exe"),
          "--package",
          TreePath(inputs.native(), "p.bin"),
          "-o",
          output};
}

struct SignalCase {
  const char* name;
  CommandMaker command;
  int signal_number;
  size_t leftovers_allowed;  // names beside a finished output after each signalled run
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Signalled : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Signalled, LeavesNoTemporaryFilesBehind) {
  const SignalCase& c = GetParam();
  TempDir inputs, out;
  const std::vector<std::string> args = c.command(inputs, TreePath(out.native(), "out.bin"));
  const auto start = std::chrono::steady_clock::now();
  RunSignalledAfter(args, out.native(), 0, std::chrono::microseconds(0));  // signal 0: a clean run
  const auto clean = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(Leftovers(out.native(), "out.bin").empty());
  ASSERT_TRUE(out.Exists("out.bin"));

  KillMoments moments(clean);
  for (int trial = 0; trial < 8; ++trial) {
    const std::chrono::microseconds delay = moments.Next();
    SCOPED_TRACE(moments.Trace("signalled", delay));
    RunSignalledAfter(args, out.native(), c.signal_number, delay);
    EXPECT_LE(Leftovers(out.native(), "out.bin").size(), c.leftovers_allowed);
  }
  // A run to its end replaces what a killed one left.
  RunSignalledAfter(args, out.native(), 0, std::chrono::microseconds(0));
  EXPECT_EQ(Leftovers(out.native(), "out.bin"), std::vector<std::string>{});
}

// SIGKILL can end a run between the moment its unnamed file gets its temporary name and the
// rename, a window of two system calls; that one name is all it may leave.
INSTANTIATE_TEST_SUITE_P(Commands, Signalled,
                         ::testing::Values(SignalCase{"BuildInterrupted", BuildCommand, SIGINT, 0},
                                           SignalCase{"BuildTerminated", BuildCommand, SIGTERM, 0},
                                           SignalCase{"BuildKilled", BuildCommand, SIGKILL, 1},
                                           SignalCase{"MakeInstallerInterrupted", MakeInstallerCommand, SIGINT, 0},
                                           SignalCase{"MakeInstallerKilled", MakeInstallerCommand, SIGKILL, 1}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A file system that takes no more: the file size limit makes every write past 64 KiB fail
// as a full disk does, and the message names the file and the system's reason, on stderr and
// in the JSON summary.
TEST(WriteFailure, NamesTheFileAndTheSystemsReason) {
  TempDir inputs, out;
  const std::string output = TreePath(out.native(), "out.bin");
  std::vector<std::string> args = BuildCommand(inputs, output);
  args.push_back("--stored");
  args.push_back("--json");
  std::vector<char*> argv = {const_cast<char*>(SELFPATCH_CLI)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string out_file = TreePath(inputs.native(), "stdout"), err_file = TreePath(inputs.native(), "stderr");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit limit = {64 << 10, 64 << 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    ::dup2(::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    ::execv(SELFPATCH_CLI, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string reason = "cannot write " + output + ": " + std::strerror(EFBIG);
  EXPECT_EQ(inputs.Read("stderr"), "selfpatch build: " + reason + "\n");
  EXPECT_NE(inputs.Read("stdout").find("\"error\": \"" + reason + "\""), std::string::npos) << inputs.Read("stdout");
  EXPECT_EQ(Leftovers(out.native(), ""), std::vector<std::string>{});
}

// apply on a file system that takes no more: a whole file's temporary and an in-place target
// written past the file size limit fail as on a full disk. The toolkit's line names the file and
// the system's reason before the installer's text, which stays as it is, and so does the exit
// status; through the stored pass and the streamed one.
struct ApplyWriteCase {
  const char* name;
  bool compressed;
  bool in_place;     // the entry writes blocks into big.bin, else a whole big.bin
  const char* text;  // the installer's text
  const char* path;  // the file named, below the game directory
  int status;
};

class ApplyWriteFailure : public CliFixture, public ::testing::TestWithParam<ApplyWriteCase> {};

TEST_P(ApplyWriteFailure, NamesTheFileAndTheSystemsReasonBeforeTheInstallersText) {
  const ApplyWriteCase& c = GetParam();
  constexpr size_t kLimit = 64 << 10;
  game.Write("update.ini", kIni);
  const std::string old = Bytes(2 * kLimit, 1);
  if (c.in_place) game.Write("big.bin", old);
  const EntrySpec entry = c.in_place
                              ? InPlaceFor("big.bin", old, {{static_cast<uint32_t>(kLimit + 4096), Bytes(4096, 2)}})
                              : WholeFileEntry("big.bin", Bytes(2 * kLimit, 3));
  const std::string package = WritePackage(PackageOf({entry, WholeFileEntry("update.ini", kNewIni)}, c.compressed));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(work.native().c_str()) != 0) ::_exit(126);
    struct rlimit limit = {kLimit, kLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    ::dup2(::open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(::open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    ::execl(SELFPATCH_CLI, SELFPATCH_CLI, "apply", package.c_str(), game.engine().c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), c.status);
  const std::string path = EngineJoin(game.engine(), c.path);
  EXPECT_EQ(work.Read("stderr"), "selfpatch apply: cannot write " + path + ": " + std::strerror(EFBIG) + "\n" +
                                     Utf8Text(c.text, path) + "\n");
  EXPECT_EQ(game.Read("update.ini"), kIni);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyWriteFailure,
    ::testing::Values(ApplyWriteCase{"WholeFileStored", false, false, "kTextReplaceFile", "big.bin.tmp", 7},
                      ApplyWriteCase{"WholeFileStreamed", true, false, "kTextReplaceFile", "big.bin.tmp", 7},
                      ApplyWriteCase{"InPlaceStored", false, true, "kTextUpdateFile", "big.bin", 8},
                      ApplyWriteCase{"InPlaceStreamed", true, true, "kTextUpdateFile", "big.bin", 8}),
    [](const ::testing::TestParamInfo<ApplyWriteCase>& info) { return std::string(info.param.name); });

// Ctrl+C during a build drawn on a terminal: the bar's line is ended before the process goes,
// so that the shell's prompt does not land behind it.
TEST(InterruptedBar, EndsTheBarsLine) {
  TempDir work;
  work.Write("old/update.ini", kIni);
  work.Write("new/update.ini", kNewIni);
  std::mt19937 random(7);
  std::string noise(32 << 20, '\0');  // incompressible: one job takes seconds over it
  for (char& c : noise) c = static_cast<char>(random());
  work.Write("new/noise.bin", noise);
  ProcessOptions options;
  options.stderr_terminal = true;
  ProcessResult r = RunProcess({"/usr/bin/timeout", "-s", "INT", "1", SELFPATCH_CLI, "build", work.native() + "/old",
                                work.native() + "/new", "-o", work.native() + "/p.bin", "--jobs", "1"},
                               options);
  EXPECT_EQ(r.status, 124) << r.err;  // timeout's status: the build was interrupted
  ASSERT_NE(r.err.find("%"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.back(), '\n') << r.err;
  EXPECT_FALSE(work.Exists("p.bin"));
}

}  // namespace
#endif
