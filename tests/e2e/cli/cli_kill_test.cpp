// `selfpatch apply` killed (SIGKILL) at random moments of a large run: whatever it leaves, a
// second run finishes the tree exactly. `build` killed or interrupted at random moments: an
// interrupt leaves nothing but a finished package, a kill at most the one temporary name that
// the next run replaces.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/cli/cli_fixture.h"
#include "tests/support/engine_run.h"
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

TEST_F(KillTest, SecondRunFinishesTheTreeWhereverTheFirstWasKilled) {
  const std::string package = WritePackage(LargePackage());
  PrepareGame(game);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunCli({"apply", package, game.engine()}).status, 0);
  const auto clean = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const Files final_tree = game.Snapshot();

  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  // Moments over the whole run, its start-up included.
  std::uniform_int_distribution<long> moment(0, std::max<long>(clean.count(), 1000));
  for (int trial = 0; trial < 8; ++trial) {
    const std::chrono::microseconds delay(moment(random));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", killed after " + std::to_string(delay.count()) + " us of a " +
                 std::to_string(clean.count()) + " us run");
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

struct SignalCase {
  const char* name;
  int signal_number;
  size_t leftovers_allowed;  // names beside a finished package after each signalled run
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class BuildSignalled : public ::testing::TestWithParam<SignalCase> {};

TEST_P(BuildSignalled, LeavesNoTemporaryFilesBehind) {
  const SignalCase& c = GetParam();
  TempDir trees, out;
  TreeFiles old_files = {{"update.ini", kIni}}, new_files = {{"update.ini", kNewIni}};
  for (int i = 0; i < 24; ++i) {
    old_files.push_back({"d/f" + std::to_string(i), Bytes(256 << 10, i)});
    new_files.push_back({"d/f" + std::to_string(i), Bytes(256 << 10, 100 + i)});
  }
  WriteTree(TreePath(trees.native(), "old"), old_files);
  WriteTree(TreePath(trees.native(), "new"), new_files);
  const std::vector<std::string> args = {"build", TreePath(trees.native(), "old"), TreePath(trees.native(), "new"),
                                         "-o", TreePath(out.native(), "p.bin")};
  const auto start = std::chrono::steady_clock::now();
  RunSignalledAfter(args, out.native(), 0, std::chrono::microseconds(0));  // signal 0: a clean run
  const auto clean = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(Leftovers(out.native(), "p.bin").empty());
  ASSERT_TRUE(out.Exists("p.bin"));

  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, std::max<long>(clean.count(), 1000));
  for (int trial = 0; trial < 12; ++trial) {
    const std::chrono::microseconds delay(moment(random));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", signalled after " + std::to_string(delay.count()) + " us of a " +
                 std::to_string(clean.count()) + " us run");
    RunSignalledAfter(args, out.native(), c.signal_number, delay);
    EXPECT_LE(Leftovers(out.native(), "p.bin").size(), c.leftovers_allowed);
  }
  // A run to its end replaces what a killed one left.
  RunSignalledAfter(args, out.native(), 0, std::chrono::microseconds(0));
  EXPECT_EQ(Leftovers(out.native(), "p.bin"), std::vector<std::string>{});
}

// SIGKILL can end a run between the moment its unnamed file gets its temporary name and the
// rename, a window of two system calls; that one name is all it may leave.
INSTANTIATE_TEST_SUITE_P(Signals, BuildSignalled,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, 0}, SignalCase{"Terminate", SIGTERM, 0},
                                           SignalCase{"Kill", SIGKILL, 1}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
#endif
