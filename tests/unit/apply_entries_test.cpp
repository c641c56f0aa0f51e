// The entry phase: kinds of entries, progress positions, failures and what they leave behind.
#include "engine/apply_package.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/result_codes.h"
#include "engine/texts.h"
#include "tests/support/engine_run.h"

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

std::vector<Reported> Reports(std::vector<int> positions, bool done = true) {
  std::vector<Reported> out;
  for (int p : positions) out.push_back(Progress(p));
  if (done) out.push_back(Done());
  return out;
}

// An in-place entry without data: the target need only be present, its digests are not looked at.
EntrySpec MustBePresent(const std::string& path, uint32_t file_size) {
  return InPlaceEntry(path, file_size, {}, SomeDigest(1), SomeDigest(1));
}

// Entries applied to a game directory; what the reports and the files are afterwards.
struct EntryCase {
  const char* name;
  std::function<void(const TempDir&)> prepare;  // besides update.ini at 0.7.178
  std::vector<EntrySpec> entries;
  int code;
  std::function<std::vector<Reported>(const TempDir&)> reports;
  Files files;  // the whole directory afterwards, update.ini included
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

const std::string kIni = UpdateIni("0.7.178");

class EntryTable : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryTable, AppliesInStoredOrder) {
  const EntryCase& c = GetParam();
  TempDir game;
  MakeGame(game);
  if (c.prepare) c.prepare(game);
  RunResult r = RunPackage(game.engine(), StoredPackage(c.entries));
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.events, c.reports(game));
  EXPECT_EQ(r.stop_flag, c.code == PATCH_OK ? 0 : 1);
  EXPECT_EQ(game.Snapshot(), c.files);
}

auto Fixed(std::vector<Reported> events) {
  return [events](const TempDir&) { return events; };
}

// 20, the positions of the entries before the failing one, the error, 100.
auto FailsWith(std::vector<int> before, const char* text, std::string rel) {
  return [=](const TempDir& g) {
    std::vector<Reported> out{Progress(5), Progress(10), Progress(20)};
    for (int p : before) out.push_back(Progress(p));
    out.push_back(Error(WithPath(text, EnginePath(g, rel))));
    out.push_back(Progress(100));
    return out;
  };
}

INSTANTIATE_TEST_SUITE_P(
    Table, EntryTable,
    ::testing::Values(
        EntryCase{"EmptyPayload", nullptr, {}, PATCH_OK, Fixed(Reports({5, 10, 20, 100})), {{"update.ini", kIni}}},
        EntryCase{"SkipOnly",
                  nullptr,
                  {SkipEntry("a\\skipped.txt"), SkipEntry("b.txt", "data that is stepped over")},
                  PATCH_OK,
                  Fixed(Reports({5, 10, 20, 60, 100, 100})),
                  {{"update.ini", kIni}}},
        EntryCase{"SkipWithDataThenWholeFile",
                  nullptr,
                  {SkipEntry("x", std::string(1000, 'z')), WholeFileEntry("new.txt", "new\n")},
                  PATCH_OK,
                  Fixed(Reports({5, 10, 20, 60, 100, 100})),
                  {{"new.txt", "new\n"}, {"update.ini", kIni}}},
        EntryCase{"WholeFileEmpty",
                  [](const TempDir& g) { g.Write("e.txt", "old content"); },
                  {WholeFileEntry("e.txt", "")},
                  PATCH_OK,
                  Fixed(Reports({5, 10, 20, 100, 100})),
                  {{"e.txt", ""}, {"update.ini", kIni}}},
        EntryCase{"NewNestedDirectories",
                  nullptr,
                  {WholeFileEntry("data\\maps\\m1.dat", "map")},
                  PATCH_OK,
                  Fixed(Reports({5, 10, 20, 100, 100})),
                  {{"data", "<dir>"}, {"data/maps", "<dir>"}, {"data/maps/m1.dat", "map"}, {"update.ini", kIni}}},
        EntryCase{"StaleTemporaryFileRewritten",
                  [](const TempDir& g) {
                    g.Write("t.txt", "old");
                    g.Write("t.txt.tmp", "stale and much longer than the new content");
                  },
                  {WholeFileEntry("t.txt", "new")},
                  PATCH_OK,
                  Fixed(Reports({5, 10, 20, 100, 100})),
                  {{"t.txt", "new"}, {"update.ini", kIni}}},
        EntryCase{"InPlaceBlocks",
                  [](const TempDir& g) { g.Write("p.bin", "0123456789"); },
                  {InPlaceFor("p.bin", "0123456789", {{2, "ab"}, {3, "cd"}, {1, "EF"}})},
                  PATCH_OK,
                  Fixed(Reports({5, 10, 20, 100, 100})),
                  {{"p.bin", "01ab456cd9EF"}, {"update.ini", kIni}}},
        EntryCase{"InPlaceWithoutDataOnExistingFile",
                  [](const TempDir& g) { g.Write("same.bin", "unchanged"); },
                  {MustBePresent("same.bin", 9)},
                  PATCH_OK,
                  Fixed(Reports({5, 10, 20, 100, 100})),
                  {{"same.bin", "unchanged"}, {"update.ini", kIni}}},
        EntryCase{"InPlaceWithoutDataOnMissingFile",
                  nullptr,
                  {MustBePresent("missing.bin", 9)},
                  PATCH_E_OPEN,
                  FailsWith({}, kTextOpenFile, "missing.bin"),
                  {{"update.ini", kIni}}},
        EntryCase{"TemporaryFileCannotBeCreated",
                  [](const TempDir& g) { g.MakeDir("w.txt.tmp"); },
                  {WholeFileEntry("w.txt", "new")},
                  PATCH_E_OPEN,
                  FailsWith({}, kTextCreateFile, "w.txt.tmp"),
                  {{"update.ini", kIni}, {"w.txt.tmp", "<dir>"}}},
        EntryCase{"BlocksCannotBeWritten",
                  [](const TempDir& g) { g.Write("p.bin", "0123"); },
                  // A skip that the writer's signed seek takes backwards: refused before "A" is written.
                  {InPlaceEntry("p.bin", 100, {{0, "A"}, {0xFFFFFF00u, "B"}}, Md5Of("0123"), SomeDigest(2))},
                  PATCH_E_UPDATE,
                  FailsWith({}, kTextUpdateFile, "p.bin"),
                  {{"p.bin", "0123"}, {"update.ini", kIni}}},
        // The third entry's temporary file cannot be created: refused before the first entry,
        // with the text that entry would have met.
        EntryCase{"FailureAtThirdOfFive",
                  [](const TempDir& g) {
                    g.MakeDir("3.txt.tmp");
                    g.Write("4.txt", "four");
                    g.Write("5.txt", "five");
                  },
                  {WholeFileEntry("1.txt", "one"), WholeFileEntry("2.txt", "two"), WholeFileEntry("3.txt", "three"),
                   WholeFileEntry("4.txt", "FOUR"), InPlaceFor("5.txt", "five", {{0, "F"}})},
                  PATCH_E_OPEN,
                  FailsWith({}, kTextCreateFile, "3.txt.tmp"),
                  {{"3.txt.tmp", "<dir>"}, {"4.txt", "four"}, {"5.txt", "five"}, {"update.ini", kIni}}},
        // A whole file that could not be written is found before the first write too, with the
        // text and code the entry phase gives there: its folder cannot be made (a file is in its
        // place), or no copy could replace its target (a folder is in its place).
        EntryCase{"WholeFileFolderIsAFileAtSecondOfThree",
                  [](const TempDir& g) { g.Write("maps", "not a folder"); },
                  {WholeFileEntry("bin\\game.dat", "game"), WholeFileEntry("maps\\m1.map", "map"),
                   WholeFileEntry("update.ini", UpdateIni("0.7.179"))},
                  PATCH_E_OPEN,
                  FailsWith({}, kTextCreateFile, "maps\\m1.map.tmp"),
                  {{"maps", "not a folder"}, {"update.ini", kIni}}},
        EntryCase{"WholeFileTargetIsAFolderAtSecondOfThree",
                  [](const TempDir& g) { g.MakeDir("maps/m1.map"); },
                  {WholeFileEntry("bin\\game.dat", "game"), WholeFileEntry("maps\\m1.map", "map"),
                   WholeFileEntry("update.ini", UpdateIni("0.7.179"))},
                  PATCH_E_REPLACE,
                  FailsWith({}, kTextReplaceFile, "maps\\m1.map"),
                  {{"maps", "<dir>"}, {"maps/m1.map", "<dir>"}, {"update.ini", kIni}}},
        // The in-place target of the third entry is missing: refused before the first entry.
        EntryCase{"InPlaceTargetMissingAtThirdOfFive",
                  [](const TempDir& g) {
                    g.Write("4.txt", "four");
                    g.Write("5.txt", "five");
                  },
                  {WholeFileEntry("1.txt", "one"), WholeFileEntry("2.txt", "two"), InPlaceFor("3.txt", "three", {{0, "x"}}),
                   WholeFileEntry("4.txt", "FOUR"), InPlaceFor("5.txt", "five", {{0, "F"}})},
                  PATCH_E_OPEN,
                  FailsWith({}, kTextOpenFile, "3.txt"),
                  {{"4.txt", "four"}, {"5.txt", "five"}, {"update.ini", kIni}}},
        EntryCase{"SixEntries",
                  nullptr,
                  {SkipEntry("a"), SkipEntry("b"), SkipEntry("c"), SkipEntry("d"), SkipEntry("e"),
                   WholeFileEntry("update.ini", UpdateIni("0.7.179"))},
                  PATCH_OK,
                  Fixed(Reports({5, 10, 20, 33, 46, 60, 73, 86, 100, 100})),
                  {{"update.ini", UpdateIni("0.7.179")}}}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST(EntryPhase, SeventySevenEntriesEndAt99ThenReport100) {
  TempDir game;
  MakeGame(game);
  RunResult r = RunPackage(game.engine(), StoredPackage(std::vector<EntrySpec>(77, SkipEntry("s"))));
  ASSERT_EQ(r.events.size(), 3u + 77u + 2u);
  EXPECT_EQ(r.events[r.events.size() - 3], Progress(99));
  EXPECT_EQ(r.events[r.events.size() - 2], Progress(100));
  EXPECT_EQ(r.events.back(), Done());
}

TEST(EntryPhase, GameDirWithTrailingSeparator) {
  TempDir game;
  MakeGame(game);
  RunResult r = RunPackage(game.engine() + "\\", StoredPackage({WholeFileEntry("sub\\f.txt", "x")}));
  EXPECT_EQ(r.code, PATCH_OK);
  EXPECT_EQ(game.Read("sub/f.txt"), "x");
}

TEST(EntryPhase, ReadOnlyTargetsOfBothKindsAreUpdated) {
  TempDir game;
  MakeGame(game);
  game.Write("whole.txt", "old");
  game.Write("part.bin", "0000");
  game.SetReadOnly("whole.txt", true);
  game.SetReadOnly("part.bin", true);
  RunResult r = RunPackage(
      game.engine(), StoredPackage({WholeFileEntry("whole.txt", "new"), InPlaceFor("part.bin", "0000", {{1, "11"}})}));
  EXPECT_EQ(r.code, PATCH_OK);
  EXPECT_EQ(game.Read("whole.txt"), "new");
  EXPECT_EQ(game.Read("part.bin"), "0110");
  EXPECT_FALSE(game.IsReadOnly("whole.txt"));
  EXPECT_FALSE(game.IsReadOnly("part.bin"));
  EXPECT_FALSE(game.Exists("whole.txt.tmp"));
}

#ifndef _WIN32
// A folder the player cannot write to (mode 0555, as an unprivileged user): the whole file in it
// is refused before the first write, and the entries before it are not written.
TEST(EntryPhase, WholeFileInAReadOnlyFolderIsRefusedBeforeTheFirstWrite) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a folder of mode 0555";
  TempDir game;
  MakeGame(game);
  game.MakeDir("maps");
  ASSERT_EQ(::chmod((game.native() + "/maps").c_str(), 0555), 0);
  RunResult r = RunPackage(
      game.engine(), StoredPackage({WholeFileEntry("bin\\game.dat", "game"), WholeFileEntry("maps\\m1.map", "map")}));
  ::chmod((game.native() + "/maps").c_str(), 0755);
  EXPECT_EQ(r.code, PATCH_E_OPEN);
  EXPECT_EQ(r.events, FailsWith({}, kTextCreateFile, "maps\\m1.map.tmp")(game));
  EXPECT_FALSE(game.Exists("bin"));
  EXPECT_FALSE(game.Exists("maps/m1.map.tmp"));
}
#endif

TEST(EntryPhase, StopFlagSetBeforeTheRunCountsNothing) {
  TempDir game;
  MakeGame(game);
  ClearReports();
  int stop_flag = 1;
  std::string payload = EncodePayload({WholeFileEntry("x.txt", "x")});
  EXPECT_EQ(ApplyEntries(reinterpret_cast<const unsigned char*>(payload.data()), static_cast<uint32_t>(payload.size()),
                         &stop_flag),
            PATCH_OK);
  EXPECT_EQ(RecordedReports(), (std::vector<Reported>{Progress(20), Progress(100)}));
  EXPECT_FALSE(game.Exists("x.txt"));
}

#ifndef _WIN32
// The copy over the target rewrites it where it is, as CopyFileA does: the same inode and its
// mode stay. (A target with other names is refused before the first write: see the link checks.)
TEST(EntryPhase, WholeFileTargetIsRewrittenInPlace) {
  TempDir game;
  MakeGame(game);
  game.Write("data.pak", std::string(100000, 'o'));
  const std::string target = game.native() + "/data.pak";
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  std::string content(3 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 1000);

  RunResult r = RunPackage(game.engine(), StoredPackage({WholeFileEntry("data.pak", content)}));
  EXPECT_EQ(r.code, PATCH_OK);
  struct stat after;
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_TRUE(game.Read("data.pak") == content);
  EXPECT_FALSE(game.Exists("data.pak.tmp"));
}

#endif

#ifdef _WIN32
// `rel` in `game` created with "old" and held open without sharing, as another program may.
HANDLE HoldWithoutSharing(const TempDir& game, const std::string& rel) {
  game.Write(rel, "old");
  return CreateFileA(EnginePath(game, rel).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// A target that another program holds open without sharing: three copies a second apart,
// then text 4 with the target path; the temporary file stays.
TEST(EntryPhase, LockedTargetIsTriedThreeTimes) {
  TempDir game;
  MakeGame(game);
  std::string target = EnginePath(game, "locked.dat");
  HANDLE h = HoldWithoutSharing(game, "locked.dat");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD start = GetTickCount();
  RunResult r = RunPackage(game.engine(), StoredPackage({WholeFileEntry("locked.dat", "new")}));
  DWORD elapsed = GetTickCount() - start;
  CloseHandle(h);
  EXPECT_EQ(r.code, PATCH_E_REPLACE);
  EXPECT_EQ(r.events, (std::vector<Reported>{Progress(5), Progress(10), Progress(20),
                                             Error(WithPath(kTextReplaceFile, target)), Progress(100)}));
  EXPECT_GE(elapsed, 2900u);  // three waits of one second
  EXPECT_EQ(game.Read("locked.dat"), "old");
  EXPECT_EQ(game.Read("locked.dat.tmp"), "new");
}

TEST(EntryPhase, CopyThatSucceedsOnALaterTryGoesOn) {
  TempDir game;
  MakeGame(game);
  HANDLE h = HoldWithoutSharing(game, "busy.dat");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::thread release([h] {
    Sleep(500);
    CloseHandle(h);
  });
  RunResult r =
      RunPackage(game.engine(), StoredPackage({WholeFileEntry("busy.dat", "new"), WholeFileEntry("n.txt", "n")}));
  release.join();
  EXPECT_EQ(r.code, PATCH_OK);
  EXPECT_EQ(game.Read("busy.dat"), "new");
  EXPECT_EQ(game.Read("n.txt"), "n");
  EXPECT_FALSE(game.Exists("busy.dat.tmp"));
}
#endif

}  // namespace
