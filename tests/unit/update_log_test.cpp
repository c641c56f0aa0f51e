// The update log: opening once, the one line and its line end, the write-out at exit, and what follows failures.
#include "support/update_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/links.h"
#include "tests/support/temp_dir.h"

namespace {

// What "\n" becomes on disk through a text-mode stream here: CR LF on Windows, LF elsewhere.
std::string TextModeLineEnd() {
  TempDir dir;
  std::string path = dir.native() + "/line-end";
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return "<cannot write>";
  std::fputs("\n", f);
  std::fclose(f);
  return dir.Read("line-end");
}

const std::string& LineEnd() {
  static const std::string line_end = TextModeLineEnd();
  return line_end;
}

TEST(UpdateLogLineEnd, IsTheTextModeOne) { EXPECT_TRUE(LineEnd() == "\r\n" || LineEnd() == "\n") << LineEnd(); }

// Each test gets a fresh UpdateLog in place of the process's own instance, so no state leaks
// between tests; destroying it is what exit processing does to the static instance.
class UpdateLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = current_log;
    current_log = nullptr;
    log_.emplace();
    ASSERT_EQ(current_log, &*log_);
  }
  void TearDown() override {
    log_.reset();
    current_log = saved_;
  }

  void Exit() { log_.reset(); }
  std::string Path(const std::string& name) const { return dir_.native() + "/" + name; }
  void Open(const std::string& name) const { LogOpen(Path(name).c_str()); }

  TempDir dir_;
  std::optional<UpdateLog> log_;
  UpdateLog* saved_ = nullptr;
};

TEST_F(UpdateLogTest, WriteBeforeOpenDoesNothing) {
  LogWrite("ver=%d, newver=%d", 1, 2);
  Open("update.log");
  Exit();
  EXPECT_EQ(dir_.Read("update.log"), "");
}

TEST_F(UpdateLogTest, LineStaysInTheBufferUntilExit) {
  Open("update.log");
  LogWrite("ver=%d, newver=%d", -1, 7178);
  EXPECT_EQ(dir_.Read("update.log"), "");
  Exit();
  EXPECT_EQ(dir_.Read("update.log"), "ver=-1, newver=7178" + LineEnd());
}

// The current directory is often a Downloads folder that others can write to: a link left at
// the log's name must not have an elevated run empty or write the file it points to, nor make
// the file a dangling one names. A file there is removed and the log made anew (another name
// of it keeps its content); Linux replaces a link the same way, Windows leaves it and writes no
// log.
class UpdateLogLink : public UpdateLogTest, public ::testing::WithParamInterface<LinkAtName> {};

TEST_P(UpdateLogLink, IsNotWrittenThrough) {
  const LinkAtName& c = GetParam();
  TempDir outside;
  // A dangling link is made to a file removed afterwards: Wine lists no dangling link.
  outside.Write("victim", "precious");
  ASSERT_TRUE(c.make(Path("update.log"), outside.native() + "/victim"));
  if (!c.victim_exists) {
    ASSERT_EQ(std::remove((outside.native() + "/victim").c_str()), 0);
  }
  Open("update.log");
  LogWrite("ver=%d, newver=%d", 7178, 7178);
  Exit();
  EXPECT_EQ(outside.Exists("victim"), c.victim_exists);
  if (c.victim_exists) {
    EXPECT_EQ(outside.Read("victim"), "precious");
  }
  if (MadeAnewAtName(c)) {
    EXPECT_EQ(dir_.Read("update.log"), "ver=7178, newver=7178" + LineEnd());
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, UpdateLogLink, ::testing::ValuesIn(kLinksAtName),
                         [](const ::testing::TestParamInfo<LinkAtName>& info) { return std::string(info.param.name); });

TEST_F(UpdateLogTest, SecondOpenDoesNothing) {
  dir_.Write("other.log", "keep");
  Open("update.log");
  Open("other.log");
  Open("third.log");
  LogWrite("ver=%d, newver=%d", 7178, 7178);
  Exit();
  EXPECT_EQ(dir_.Read("update.log"), "ver=7178, newver=7178" + LineEnd());
  EXPECT_EQ(dir_.Read("other.log"), "keep");
  EXPECT_FALSE(dir_.Exists("third.log"));
}

TEST_F(UpdateLogTest, NothingAfterDestruction) {
  Open("update.log");
  LogWrite("ver=%d, newver=%d", 7178, 7178);
  Exit();
  EXPECT_EQ(current_log, nullptr);
  Open("later.log");
  LogWrite("ver=%d, newver=%d", 1, 2);
  EXPECT_FALSE(dir_.Exists("later.log"));
  EXPECT_EQ(dir_.Read("update.log"), "ver=7178, newver=7178" + LineEnd());
}

TEST_F(UpdateLogTest, FirstInstanceStaysInUse) {
  std::optional<UpdateLog> second;
  second.emplace();
  EXPECT_EQ(current_log, &*log_);
  second.reset();
  EXPECT_EQ(current_log, &*log_);
  Open("update.log");
  LogWrite("ver=%d, newver=%d", 7178, 7178);
  Exit();
  EXPECT_EQ(dir_.Read("update.log"), "ver=7178, newver=7178" + LineEnd());
}

// The file as LogOpen finds it; it is created or emptied at once.
struct OpenCase {
  const char* name;
  std::optional<std::string> before;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class UpdateLogOpen : public UpdateLogTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(UpdateLogOpen, LeavesAnEmptyFile) {
  if (GetParam().before) dir_.Write("update.log", *GetParam().before);
  Open("update.log");
  EXPECT_TRUE(dir_.Exists("update.log"));
  EXPECT_EQ(dir_.Read("update.log"), "");
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateLogOpen,
                         ::testing::Values(OpenCase{"Missing", std::nullopt},
                                           OpenCase{"OlderLog", "ver=7178, newver=7179\r\n"}),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// A name that cannot be opened for writing: nothing is written, there or anywhere, and the log
// stays closed, so a later open still works.
enum class Obstacle { kDirectory, kReadOnlyFile, kMissingDirectory };

struct FailedOpenCase {
  const char* name;
  Obstacle obstacle;
};

void PrintTo(const FailedOpenCase& c, std::ostream* os) { *os << c.name; }

class UpdateLogFailedOpen : public UpdateLogTest, public ::testing::WithParamInterface<FailedOpenCase> {};

TEST_P(UpdateLogFailedOpen, LeavesWritingANoOp) {
  std::vector<std::pair<std::string, std::string>> after;  // besides next.log
  std::string name = "update.log";
  switch (GetParam().obstacle) {
    case Obstacle::kDirectory:
      dir_.MakeDir(name);
      after = {{name, "<dir>"}};
      break;
    case Obstacle::kReadOnlyFile:
      dir_.Write(name, "keep");
      dir_.SetReadOnly(name, true);
      if (FILE* probe = std::fopen(Path(name).c_str(), "r+")) {
        std::fclose(probe);
        GTEST_SKIP() << "this process may write to read-only files";
      }
      after = {{name, "keep"}};
      break;
    case Obstacle::kMissingDirectory:
      name = "missing/update.log";
      break;
  }
  Open(name);
  LogWrite("ver=%d, newver=%d", 1, 2);
  Open("next.log");
  LogWrite("ver=%d, newver=%d", 7178, 7178);
  Exit();
  after.insert(after.begin(), {"next.log", "ver=7178, newver=7178" + LineEnd()});
  EXPECT_EQ(dir_.Snapshot(), after);
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateLogFailedOpen,
                         ::testing::Values(FailedOpenCase{"DirectoryName", Obstacle::kDirectory},
                                           FailedOpenCase{"ReadOnlyFile", Obstacle::kReadOnlyFile},
                                           FailedOpenCase{"MissingDirectory", Obstacle::kMissingDirectory}),
                         [](const ::testing::TestParamInfo<FailedOpenCase>& info) {
                           return std::string(info.param.name);
                         });

// The process's own instance, in a child process started afresh (threadsafe death tests re-run
// the program), so the parent's log is never touched. The child's checks end it with one of
// these codes; its relative log name lies in the current directory, as the installer's does.
enum ChildExit { kChildOk = 0, kChildNoLogAtStart = 3, kChildOpenAtStart = 4, kChildFlushedEarly = 5 };

std::string ReadFile(const std::string& name) {
  std::string text;
  if (FILE* f = std::fopen(name.c_str(), "rb")) {
    char chunk[256];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
  }
  return text;
}

class UpdateLogDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    name_ = std::string("update_log_test.") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    std::remove(name_.c_str());
  }
  void TearDown() override { std::remove(name_.c_str()); }

  std::string name_;
};

// As a run does it: the static instance is in use with no file open, WinMain opens the log, the
// worker writes the line, which stays in the buffer until the process exits normally.
TEST_F(UpdateLogDeathTest, NormalExitWritesTheLine) {
  EXPECT_EXIT(
      {
        if (current_log == nullptr) std::_Exit(kChildNoLogAtStart);
        if (current_log->stream != nullptr) std::_Exit(kChildOpenAtStart);
        LogOpen(name_.c_str());
        LogWrite("ver=%d, newver=%d", 7178, 7178);
        if (!ReadFile(name_).empty()) std::_Exit(kChildFlushedEarly);
        std::exit(kChildOk);
      },
      ::testing::ExitedWithCode(kChildOk), "");
  EXPECT_EQ(ReadFile(name_), "ver=7178, newver=7178" + LineEnd());
}

}  // namespace
