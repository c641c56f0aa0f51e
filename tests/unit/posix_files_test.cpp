// Files in the game directory that are not plain files, on Linux: a stale temporary file is
// replaced and never written through, a FIFO, device or socket is refused at once and never
// waited on, and with --follow-links links to targets are followed as the system follows them
// (without it they are refused: link_check_test).
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "engine/dir_check.h"
#include "engine/link_check.h"
#include "engine/result_codes.h"
#include "engine/texts.h"
#include "tests/support/engine_run.h"

namespace {

// A test that would wait forever on a FIFO ends the test program instead.
class Watchdog {
 public:
  Watchdog() { ::alarm(30); }
  ~Watchdog() { ::alarm(0); }
};

void MakeFifo(const TempDir& dir, const std::string& rel) {
  ASSERT_EQ(::mkfifo((dir.native() + "/" + rel).c_str(), 0644), 0);
}

void MakeLink(const TempDir& dir, const std::string& rel, const std::string& to) {
  ASSERT_EQ(::symlink(to.c_str(), (dir.native() + "/" + rel).c_str()), 0);
}

// A Unix socket's file at `rel` (bound, then closed: the file stays).
void MakeSocket(const TempDir& dir, const std::string& rel) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir.native() + "/" + rel;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

std::string FileType(const TempDir& dir, const std::string& rel) {
  struct stat st;
  if (::lstat((dir.native() + "/" + rel).c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISSOCK(st.st_mode)) return "socket";
  if (S_ISREG(st.st_mode)) return "file";
  return "other";
}

struct NonRegularCase {
  const char* name;
  // Prepares the game directory (and `outside`, a directory beside it) and returns the entry.
  std::function<EntrySpec(const TempDir& game, const TempDir& outside)> prepare;
  int code;
  const char* text;  // null: success
  const char* path;  // named in the text, below the game directory
  // What must hold afterwards.
  std::function<void(const TempDir& game, const TempDir& outside)> check;
  bool follow_links = false;  // the run as `selfpatch apply --follow-links` makes it
};

void PrintTo(const NonRegularCase& c, std::ostream* os) { *os << c.name; }

// The release's entry for a target that holds "old content".
EntrySpec InPlace(const std::string& path) { return InPlaceFor(path, "old content", {{0, "new"}}); }

const NonRegularCase kCases[] = {
    {"StaleTempLinkIsReplacedNotWrittenThrough",
     [](const TempDir& game, const TempDir& outside) {
       outside.Write("victim", "precious");
       MakeLink(game, "x.tmp", outside.native() + "/victim");
       return WholeFileEntry("x", "new");
     },
     PATCH_OK, nullptr, nullptr,
     [](const TempDir& game, const TempDir& outside) {
       EXPECT_EQ(outside.Read("victim"), "precious");
       EXPECT_EQ(game.Read("x"), "new");
       EXPECT_EQ(FileType(game, "x.tmp"), "missing");
     },
     true},
    {"StaleTempHardLinkIsReplacedNotWrittenThrough",
     [](const TempDir& game, const TempDir& outside) {
       outside.Write("victim", "precious");
       EXPECT_EQ(::link((outside.native() + "/victim").c_str(), (game.native() + "/x.tmp").c_str()), 0);
       return WholeFileEntry("x", "new");
     },
     PATCH_OK, nullptr, nullptr,
     [](const TempDir& game, const TempDir& outside) {
       EXPECT_EQ(outside.Read("victim"), "precious");
       EXPECT_EQ(game.Read("x"), "new");
     }},
    {"DanglingTempLinkIsReplaced",
     [](const TempDir& game, const TempDir& outside) {
       MakeLink(game, "x.tmp", outside.native() + "/nowhere");
       return WholeFileEntry("x", "new");
     },
     PATCH_OK, nullptr, nullptr,
     [](const TempDir& game, const TempDir& outside) {
       EXPECT_FALSE(outside.Exists("nowhere"));
       EXPECT_EQ(game.Read("x"), "new");
     },
     true},
    {"TempThatIsAFifoIsRefused",
     [](const TempDir& game, const TempDir&) {
       MakeFifo(game, "x.tmp");
       return WholeFileEntry("x", "new");
     },
     PATCH_E_OPEN, kTextCreateFile, "x.tmp",
     [](const TempDir& game, const TempDir&) {
       EXPECT_EQ(FileType(game, "x.tmp"), "fifo");
       EXPECT_FALSE(game.Exists("x"));
     }},
    {"TempThatIsASocketIsRefused",
     [](const TempDir& game, const TempDir&) {
       MakeSocket(game, "x.tmp");
       return WholeFileEntry("x", "new");
     },
     PATCH_E_OPEN, kTextCreateFile, "x.tmp",
     [](const TempDir& game, const TempDir&) { EXPECT_EQ(FileType(game, "x.tmp"), "socket"); }},
    {"InPlaceTargetThatIsAFifoIsRefused",
     [](const TempDir& game, const TempDir&) {
       MakeFifo(game, "x");
       return InPlace("x");
     },
     PATCH_E_OPEN, kTextOpenFile, "x",
     [](const TempDir& game, const TempDir&) { EXPECT_EQ(FileType(game, "x"), "fifo"); }},
    {"InPlaceTargetThatIsASocketIsRefused",
     [](const TempDir& game, const TempDir&) {
       MakeSocket(game, "x");
       return InPlace("x");
     },
     PATCH_E_OPEN, kTextOpenFile, "x", nullptr},
    {"InPlaceTargetLinkedToADeviceIsRefused",
     [](const TempDir& game, const TempDir&) {
       MakeLink(game, "x", "/dev/zero");
       return InPlace("x");
     },
     PATCH_E_OPEN, kTextOpenFile, "x", nullptr},
    // No copy could ever replace it: refused before the first write with the copy's text and
    // code, without the three tries and without leaving a .tmp.
    {"WholeFileTargetThatIsAFifoIsRefused",
     [](const TempDir& game, const TempDir&) {
       MakeFifo(game, "x");
       return WholeFileEntry("x", "new");
     },
     PATCH_E_REPLACE, kTextReplaceFile, "x",
     [](const TempDir& game, const TempDir&) {
       EXPECT_EQ(FileType(game, "x"), "fifo");
       EXPECT_FALSE(game.Exists("x.tmp"));
     }},
    {"InPlaceTargetLinkIsFollowed",
     [](const TempDir& game, const TempDir& outside) {
       outside.Write("real", "old content");
       MakeLink(game, "x", outside.native() + "/real");
       return InPlace("x");
     },
     PATCH_OK, nullptr, nullptr,
     [](const TempDir& game, const TempDir& outside) {
       EXPECT_EQ(outside.Read("real"), "new content");
       EXPECT_EQ(FileType(game, "x"), "link");
     },
     true},
    {"WholeFileTargetLinkIsFollowed",
     [](const TempDir& game, const TempDir& outside) {
       outside.Write("real", "old content");
       MakeLink(game, "x", outside.native() + "/real");
       return WholeFileEntry("x", "new");
     },
     PATCH_OK, nullptr, nullptr,
     [](const TempDir& game, const TempDir& outside) {
       EXPECT_EQ(outside.Read("real"), "new");
       EXPECT_EQ(FileType(game, "x"), "link");
     },
     true},
};

class NonRegularFiles : public ::testing::TestWithParam<NonRegularCase> {};

TEST_P(NonRegularFiles, AreHandledWithoutWaiting) {
  const NonRegularCase& c = GetParam();
  Watchdog watchdog;
  TempDir game, outside;
  MakeGame(game);
  const EntrySpec entry = c.prepare(game, outside);
  follow_links = c.follow_links ? 1 : 0;
  RunResult r = RunPackage(game.engine(), StoredPackage({entry}));
  follow_links = 0;
  EXPECT_EQ(r.code, c.code);
  if (c.text != nullptr) {
    std::vector<Reported> errors;
    for (const Reported& e : r.events)
      if (e.kind == Reported::kError) errors.push_back(e);
    EXPECT_EQ(errors, std::vector<Reported>{Error(WithPath(c.text, EnginePath(game, c.path)))});
  }
  if (c.check) c.check(game, outside);
}

INSTANTIATE_TEST_SUITE_P(Table, NonRegularFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NonRegularCase>& info) {
                           return std::string(info.param.name);
                         });

// The directory check reads update.ini: one that is a FIFO is no game's, and is not waited on.
TEST(NonRegularFiles, UpdateIniThatIsAFifoIsNoGameDirectory) {
  Watchdog watchdog;
  TempDir game;
  MakeFifo(game, "update.ini");
  EXPECT_FALSE(IsGameDirectory(game.engine().c_str(), "kv"));
}

}  // namespace
