// What the commands print cannot be turned against the reader: package bytes are escaped on
// every stream, a closed or full stdout neither kills a run nor passes for success, and files
// too large to be packages are refused by their size.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/e2e/cli/cli_fixture.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace {

// ESC [2K (erase the line) and CR, then "补丁安装完毕" (the success text) in code page 936: a
// path that, printed raw, wipes the error line and shows success instead.
const std::string kHostilePath = "x\x1b[2K\r\xB2\xB9\xB6\xA1\xB0\xB2\xD7\xB0\xCD\xEA\xB1\xCF";
const std::string kHostileShown = "x\\x1b[2K\\x0d补丁安装完毕";

bool HasControlBytes(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
  return false;
}

class OutputTest : public CliFixture, public ::testing::Test {
 protected:
  void SetUp() override { game.Write("update.ini", kIni); }
};

// The engine's error text names the entry's path; the command line shows it escaped and the
// text around it as it is.
TEST_F(OutputTest, ApplyEscapesThePathInsideAnErrorText) {
  // An in-place entry whose target does not exist: text 2 with the target path.
  ProcessResult r = Apply(PackageOf({InPlaceEntry(kHostilePath, 1, {{0, "z"}}, Md5Of("a"), Md5Of("z"))}));
  EXPECT_EQ(r.status, 7);
  EXPECT_FALSE(HasControlBytes(r.err)) << r.err;
  EXPECT_EQ(r.err, Utf8Text("kTextOpenFile", EngineJoin(game.engine(), kHostileShown)) + "\n");
}

TEST_F(OutputTest, ApplyEscapesBytesThatAreNoCp936Character) {
  // 0x81 0x20 is a lead byte without a trail; 0xFF is never a character.
  ProcessResult r = Apply(PackageOf({InPlaceEntry("a\x81 b\xFF", 1, {{0, "z"}}, Md5Of("a"), Md5Of("z"))}));
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, Utf8Text("kTextOpenFile", EngineJoin(game.engine(), "a\\x81 b\\xff")) + "\n");
}

TEST_F(OutputTest, InspectEscapesPathsInTextAndJson) {
  // Control bytes are no Windows name either: the package breaks that rule, and its path is
  // still shown escaped.
  const std::string package = WritePackage(PackageOf({WholeFileEntry(kHostilePath, "c")}));
  ProcessResult text = RunCli({"inspect", package});
  EXPECT_EQ(text.status, 2) << text.err;
  EXPECT_FALSE(HasControlBytes(text.out));
  EXPECT_NE(text.out.find(kHostileShown), std::string::npos) << text.out;

  ProcessResult json = RunCli({"inspect", "--json", package});
  EXPECT_EQ(json.status, 2) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out)["entries"][0]["path"], kHostileShown);
}

TEST_F(OutputTest, VerifyEscapesPathsInTextAndJson) {
  // A whole file whose data is not its new_md5's: verify names the entry and its path.
  EntrySpec entry = WholeFileEntry(kHostilePath, "c");
  entry.new_md5 = Md5Of("other");
  const std::string package = WritePackage(PackageOf({entry}));
  ProcessResult text = RunCli({"verify", package});
  EXPECT_EQ(text.status, 2) << text.err;
  EXPECT_FALSE(HasControlBytes(text.out));
  EXPECT_NE(text.out.find(kHostileShown), std::string::npos) << text.out;

  ProcessResult json = RunCli({"verify", "--json", package});
  EXPECT_EQ(json.status, 2) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out)["fault"]["path"], kHostileShown) << json.out;
}

#ifndef _WIN32

struct Child {
  int status = -1;  // exit status, 128 + signal when killed
  std::string err;
  long max_rss_kb = 0;
};

enum class Stdout { kClosedPipe, kFull, kClosed };

// Runs selfpatch with stdout a pipe whose reader is gone, /dev/full, or no descriptor at all.
Child RunWithStdout(const std::vector<std::string>& args, Stdout kind, const std::string& cwd) {
  Child child;
  TempDir capture;
  const std::string err_path = capture.native() + "/stderr";
  std::vector<std::string> command = {SELFPATCH_CLI};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return child;
  ::close(pipe_fds[0]);  // the reader is gone before anything is written, in every process
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    if (kind == Stdout::kClosedPipe) ::dup2(pipe_fds[1], 1);
    if (kind == Stdout::kFull) ::dup2(::open("/dev/full", O_WRONLY), 1);
    if (kind == Stdout::kClosed) ::close(1);
    ::close(pipe_fds[1]);
    ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return child;
  child.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  child.max_rss_kb = usage.ru_maxrss;
  FILE* f = std::fopen(err_path.c_str(), "rb");
  if (f != nullptr) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) child.err.append(chunk, n);
    std::fclose(f);
  }
  return child;
}

std::vector<EntrySpec> ManyFiles(int count) {
  std::vector<EntrySpec> entries;
  for (int i = 0; i < count; ++i) entries.push_back(WholeFileEntry("f" + std::to_string(i), std::to_string(i)));
  return entries;
}

struct LostOutputCase {
  const char* name;
  Stdout kind;
};

void PrintTo(const LostOutputCase& c, std::ostream* os) { *os << c.name; }

const LostOutputCase kLostOutputs[] = {
    {"ClosedPipe", Stdout::kClosedPipe}, {"Full", Stdout::kFull}, {"Closed", Stdout::kClosed}};

class LostOutputTest : public CliFixture, public ::testing::TestWithParam<LostOutputCase> {
 protected:
  void SetUp() override { game.Write("update.ini", kIni); }
};

// The installation is apply's result: every file is written, the status is the run's own, and a
// warning says the progress lines were lost.
TEST_P(LostOutputTest, ApplyFinishesTheRunAndWarns) {
  const std::string package = WritePackage(PackageOf(ManyFiles(50)));
  Child r = RunWithStdout({"apply", package, game.engine()}, GetParam().kind, work.native());
  EXPECT_EQ(r.status, 0) << r.err;
  // Without a stdout the next file opened takes its descriptor: no progress line may land there.
  EXPECT_EQ(work.Read("update.log"), std::string("ver=7178, newver=7178") + kLogLineEnd);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(game.Read("f" + std::to_string(i)), std::to_string(i)) << i;
  EXPECT_NE(r.err.find(Utf8Text("kTextSuccess")), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: standard output"), std::string::npos) << r.err;
}

// inspect's report is its result: a report that did not arrive is a failure.
TEST_P(LostOutputTest, InspectFailsWhenItsReportIsLost) {
  const std::string package = WritePackage(PackageOf(ManyFiles(3)));
  for (const char* form : {"--json", "--max-entries=0"}) {
    Child r = RunWithStdout({"inspect", form, package}, GetParam().kind, work.native());
    EXPECT_EQ(r.status, 74) << form << ": " << r.err;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
  }
}

// build's package is written either way; its summary on stdout is what the caller reads.
TEST_P(LostOutputTest, BuildFailsWhenItsSummaryIsLost) {
  TempDir old_tree, new_tree;
  old_tree.Write("update.ini", kIni);
  new_tree.Write("update.ini", "[Setting]\r\nGame=kv\r\nVersion=0.7.179\r\n");
  new_tree.Write("a.txt", "a");
  const std::string package = work.native() + "/built.pkg";
  for (const char* form : {"--json", "--stored"}) {
    Child r = RunWithStdout({"build", old_tree.native(), new_tree.native(), "-o", package, form}, GetParam().kind,
                            work.native());
    EXPECT_EQ(r.status, 74) << form << ": " << r.err;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Stdout, LostOutputTest, ::testing::ValuesIn(kLostOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// The pipe of a shell user who looks at the first lines only.
TEST_F(OutputTest, ApplyIntoHeadWritesEveryFile) {
  const std::string package = WritePackage(PackageOf(ManyFiles(200)));
  ProcessResult r = RunProcess(
      {"/bin/bash", "-c", std::string(SELFPATCH_CLI) + " apply \"$0\" \"$1\" | head -n2; exit ${PIPESTATUS[0]}",
       package, game.engine()},
      {work.native(), false});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ProgressLines({5, 10}));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(game.Read("f" + std::to_string(i)), std::to_string(i)) << i;
}

// A sparse file of 4 GiB: refused by its size, without being read and without its size cut to
// 32 bits (as a 32-bit size it would be 0, 1 or 5 bytes).
class LargePackageTest : public CliFixture, public ::testing::TestWithParam<uint64_t> {};

TEST_P(LargePackageTest, IsRefusedByItsSize) {
  game.Write("update.ini", kIni);
  const std::string package = work.native() + "/large.pkg";
  // A real package at its start, so that a cut size would be taken for a short package.
  work.Write("large.pkg", PackageOf({WholeFileEntry("a.txt", "a")}));
  ASSERT_EQ(::truncate(package.c_str(), static_cast<off_t>(GetParam())), 0);
  const auto before = game.Snapshot();
  const std::string size_text = "the file has " + std::to_string(GetParam()) + " bytes";

  ProcessResult apply = RunCli({"apply", package, game.engine()});
  EXPECT_EQ(apply.status, 1);
  EXPECT_NE(apply.err.find(size_text), std::string::npos) << apply.err;
  EXPECT_EQ(game.Snapshot(), before);

  for (const char* command : {"inspect", "verify"}) {
    ProcessResult r = RunCli({command, package});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.err.find(size_text), std::string::npos) << command << ": " << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargePackageTest,
                         ::testing::Values(uint64_t{1} << 32, (uint64_t{1} << 32) + 1, (uint64_t{1} << 32) + 5));

// A header that claims 4 GiB - 1 bytes of payload costs memory only for what the stream yields,
// and never much more than the 256 MiB inspect holds (the vector that grows to them once holds
// half as much besides): a stream that goes on past them (a compression
// bomb: bzip2 makes 4 GiB of zeros a few kilobytes) is left there, and inspect says so.
struct ClaimCase {
  const char* name;
  size_t yields;  // bytes of zeros the stream really holds
  int status;
  const char* shown;  // in the text report
  long max_rss_mib;   // far below the 4 GiB claimed, with room for the sanitizers' own memory
};

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

class BombTest : public CliFixture, public ::testing::TestWithParam<ClaimCase> {};

TEST_P(BombTest, InspectOfAPayloadClaimingFourGibStaysBounded) {
  const ClaimCase& c = GetParam();
  PackageParts layout;
  layout.base_version = kVersion;
  layout.payload = std::string(c.yields, '\0');
  layout.payload_size = UINT32_MAX;
  const std::string package = WritePackage(EncodePackage(layout));
  layout.payload.clear();
  Child r = RunWithStdout({"inspect", package}, Stdout::kFull, work.native());
  EXPECT_LT(r.max_rss_kb, c.max_rss_mib * 1024) << "kB";

  ProcessResult text = RunCli({"inspect", package});
  EXPECT_EQ(text.status, c.status) << text.err;
  EXPECT_NE(text.out.find(c.shown), std::string::npos) << text.out;
  ProcessResult json = RunCli({"inspect", "--json", package});
  EXPECT_EQ(json.status, c.status);
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["payload_not_inspected"].is_string(), c.status == 4);
  if (c.status == 4) {
    EXPECT_TRUE(doc["well_formed"].is_null());
  }
}

INSTANTIATE_TEST_SUITE_P(Claims, BombTest,
                         ::testing::Values(ClaimCase{"StreamEndsEarly", size_t{64} << 20, 2, "malformed: unpack", 512},
                                           ClaimCase{"StreamGoesOnPastTheLimit", (size_t{256} << 20) + 4096, 4,
                                                     "payload not inspected: payload_size is 4294967295", 1536}),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
