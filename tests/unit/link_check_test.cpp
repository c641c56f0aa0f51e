// Links below the game directory, natively and under Wine: a folder on an entry's way, a
// target or a temporary file that is a link is refused before the first write, with the entry
// phase's open-failure text naming it; a link swapped in after that look fails the write it
// would lead away; the game directory itself may be a link; --follow-links keeps the old way.
#include "engine/link_check.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/result_codes.h"
#include "engine/texts.h"
#include "platform/platform.h"
#include "tests/support/engine_run.h"
#include "tests/support/links.h"

namespace {

// True under Wine, whose kernel32 has an export of its own.
bool UnderWine() {
#ifdef _WIN32
  return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name") != nullptr;
#else
  return false;
#endif
}

std::string At(const TempDir& dir, const std::string& rel) { return dir.native() + "/" + rel; }

void Link(const TempDir& dir, const std::string& rel, const std::string& target) {
  ASSERT_TRUE(MakeSymlink(At(dir, rel), target)) << rel;
}

void HardLink(const TempDir& dir, const std::string& rel, const std::string& target) {
  ASSERT_TRUE(MakeHardLink(At(dir, rel), target)) << rel;
}

EntrySpec InPlace(const std::string& path) { return InPlaceEntry(path, 3, {{0, "new"}}, SomeDigest(1), SomeDigest(2)); }

std::vector<std::string> Errors(const RunResult& r) {
  std::vector<std::string> out;
  for (const Reported& e : r.events)
    if (e.kind == Reported::kError) out.push_back(e.text);
  return out;
}

// A link placed in the game directory (pointing into `outside`, a directory beside it, or
// elsewhere in the game) before the run.
struct PlacementCase {
  const char* name;
  std::function<std::vector<EntrySpec>(const TempDir& game, const TempDir& outside)> prepare;
  const char* text;  // the open-failure text expected
  const char* path;  // the link it names, below the game directory
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

const PlacementCase kPlacements[] = {
    {"FolderOnTheWay",
     [](const TempDir& game, const TempDir& outside) {
       outside.MakeDir("maps");
       Link(game, "maps", At(outside, "maps"));
       return std::vector<EntrySpec>{WholeFileEntry("maps\\new.map", "new")};
     },
     kTextCreateFile, "maps"},
    {"DeeperFolderOnTheWay",
     [](const TempDir& game, const TempDir& outside) {
       game.MakeDir("data");
       outside.Write("sub/world.dat", "old");
       Link(game, "data/sub", At(outside, "sub"));
       return std::vector<EntrySpec>{InPlace("data\\sub\\world.dat")};
     },
     kTextOpenFile, "data/sub"},
    {"FolderLinkWithinTheGame",
     [](const TempDir& game, const TempDir&) {
       // Under Wine the fixture's own walk of the tree (std::filesystem) never ends on it.
       if (UnderWine()) return std::vector<EntrySpec>();
       game.MakeDir("real");
       Link(game, "maps", At(game, "real"));
       return std::vector<EntrySpec>{WholeFileEntry("maps\\new.map", "new")};
     },
     kTextCreateFile, "maps"},
    {"InPlaceTarget",
     [](const TempDir& game, const TempDir& outside) {
       outside.Write("other.txt", "old content");
       Link(game, "readme.txt", At(outside, "other.txt"));
       return std::vector<EntrySpec>{InPlace("readme.txt")};
     },
     kTextOpenFile, "readme.txt"},
    {"WholeFileTarget",
     [](const TempDir& game, const TempDir& outside) {
       outside.Write("other.txt", "old content");
       Link(game, "readme.txt", At(outside, "other.txt"));
       return std::vector<EntrySpec>{WholeFileEntry("readme.txt", "new")};
     },
     kTextCreateFile, "readme.txt"},
    {"TemporaryFile",
     [](const TempDir& game, const TempDir& outside) {
       outside.Write("victim", "precious");
       Link(game, "x.tmp", At(outside, "victim"));
       return std::vector<EntrySpec>{WholeFileEntry("x", "new")};
     },
     kTextCreateFile, "x.tmp"},
    {"DanglingTemporaryFile",
     [](const TempDir& game, const TempDir& outside) {
       // Wine shows a host link that dangles as nothing at all (Windows as a reparse point);
       // the check of the opened file still keeps the write in (TemporaryFile, swaps below).
       if (UnderWine()) return std::vector<EntrySpec>();
       Link(game, "x.tmp", At(outside, "nowhere"));
       return std::vector<EntrySpec>{WholeFileEntry("x", "new")};
     },
     kTextCreateFile, "x.tmp"},
    // A file with another name, here outside the game, is written neither in place nor over.
    {"HardLinkedInPlaceTarget",
     [](const TempDir& game, const TempDir& outside) {
       outside.Write("other.txt", "old content");
       HardLink(game, "readme.txt", At(outside, "other.txt"));
       return std::vector<EntrySpec>{InPlace("readme.txt")};
     },
     kTextOpenFile, "readme.txt"},
    {"HardLinkedWholeFileTarget",
     [](const TempDir& game, const TempDir& outside) {
       outside.Write("other.txt", "old content");
       HardLink(game, "readme.txt", At(outside, "other.txt"));
       return std::vector<EntrySpec>{WholeFileEntry("readme.txt", "new")};
     },
     kTextCreateFile, "readme.txt"},
    {"LaterEntryRefusesTheWholeRun",
     [](const TempDir& game, const TempDir& outside) {
       game.Write("a.txt", "old");
       outside.MakeDir("maps");
       Link(game, "maps", At(outside, "maps"));
       return std::vector<EntrySpec>{WholeFileEntry("a.txt", "new"), WholeFileEntry("maps\\new.map", "new")};
     },
     kTextCreateFile, "maps"},
};

class LinkPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(LinkPlacement, IsRefusedBeforeTheFirstWrite) {
  const PlacementCase& c = GetParam();
  TempDir game, outside;
  MakeGame(game);
  const std::vector<EntrySpec> entries = c.prepare(game, outside);
  if (entries.empty()) GTEST_SKIP() << "no such link here";
  const auto game_before = game.Snapshot();
  const auto outside_before = outside.Snapshot();
  RunResult r = RunPackage(game.engine(), StoredPackage(entries));
  EXPECT_EQ(r.code, PATCH_E_OPEN);
  EXPECT_EQ(Errors(r), std::vector<std::string>{WithPath(c.text, EnginePath(game, c.path))});
  EXPECT_EQ(game.Snapshot(), game_before);
  EXPECT_EQ(outside.Snapshot(), outside_before);
}

INSTANTIATE_TEST_SUITE_P(Table, LinkPlacement, ::testing::ValuesIn(kPlacements),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) {
                           return std::string(info.param.name);
                         });

// A temporary file left at the name is removed and the new one made exclusively: another name
// of an outside file standing there (every package ends with update.ini, so its ".tmp" is known
// in advance) keeps its content, and the run goes on.
TEST(TemporaryFile, ThatIsAHardLinkIsMadeAnew) {
  TempDir game, outside;
  MakeGame(game);
  outside.Write("victim", "precious");
  HardLink(game, "update.ini.tmp", At(outside, "victim"));
  RunResult r = RunPackage(game.engine(), StoredPackage({WholeFileEntry("update.ini", "new ini")}));
  EXPECT_EQ(r.code, PATCH_OK);
  EXPECT_EQ(game.Read("update.ini"), "new ini");
  EXPECT_FALSE(game.Exists("update.ini.tmp"));
  EXPECT_EQ(outside.Read("victim"), "precious");
}

// Players move games with junctions and links: the game directory itself may be one.
TEST(GameDirectoryLink, IsWrittenThrough) {
  TempDir real, outside;
  MakeGame(real);
  real.Write("readme.txt", "old");
  Link(outside, "game", real.native());
  RunResult r =
      RunPackage(outside.engine() + "\\game",
                 StoredPackage({WholeFileEntry("readme.txt", "new"), WholeFileEntry("maps\\new.map", "map")}));
  EXPECT_EQ(r.code, PATCH_OK);
  EXPECT_EQ(real.Read("readme.txt"), "new");
  EXPECT_EQ(real.Read("maps/new.map"), "map");
}

TEST(FollowLinks, WritesWhereTheLinksPoint) {
  TempDir game, outside;
  MakeGame(game);
  outside.MakeDir("maps");
  outside.Write("other.txt", "old");
  Link(game, "maps", At(outside, "maps"));
  Link(game, "readme.txt", At(outside, "other.txt"));
  follow_links = 1;
  const EntrySpec patch = InPlaceEntry("readme.txt", 3, {{0, "new"}}, Md5Of("old"), Md5Of("new"));
  RunResult r = RunPackage(game.engine(), StoredPackage({WholeFileEntry("maps\\new.map", "map"), patch}));
  follow_links = 0;
  EXPECT_EQ(r.code, PATCH_OK);
  EXPECT_EQ(outside.Read("maps/new.map"), "map");
  EXPECT_EQ(outside.Read("other.txt"), "new");
}

// A link put in place after the walk (at the report of 20, between the walk and the first
// write): the write it would lead out of the game directory fails, and nothing outside changes.
struct SwapCase {
  const char* name;
  std::function<void(const TempDir& game)> before;  // the game as the walk sees it
  std::function<void(const TempDir& game, const TempDir& outside)> swap;
  EntrySpec entry;
  int code;
  const char* text;
  const char* path;
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

void MoveAside(const TempDir& dir, const std::string& rel) {
  ASSERT_EQ(std::rename(At(dir, rel).c_str(), At(dir, rel + ".moved").c_str()), 0) << rel;
}

const SwapCase kSwaps[] = {
    {"FolderOfANewFile", [](const TempDir& game) { game.MakeDir("maps"); },
     [](const TempDir& game, const TempDir& outside) {
       MoveAside(game, "maps");
       Link(game, "maps", outside.native());
     },
     WholeFileEntry("maps\\new.map", "new"), PATCH_E_OPEN, kTextCreateFile, "maps/new.map.tmp"},
    {"InPlaceTarget", [](const TempDir& game) { game.Write("readme.txt", "old"); },
     [](const TempDir& game, const TempDir& outside) {
       MoveAside(game, "readme.txt");
       Link(game, "readme.txt", At(outside, "other.txt"));
     },
     InPlace("readme.txt"), PATCH_E_OPEN, kTextOpenFile, "readme.txt"},
    {"FolderOfAnInPlaceTarget", [](const TempDir& game) { game.Write("data/world.dat", "old"); },
     [](const TempDir& game, const TempDir& outside) {
       MoveAside(game, "data");
       outside.Write("world.dat", "old");
       Link(game, "data", outside.native());
     },
     InPlace("data\\world.dat"), PATCH_E_OPEN, kTextOpenFile, "data/world.dat"},
    // The outside file is read-only: the reset of attributes before the open leaves it so.
    {"FolderOfAReadOnlyInPlaceTarget", [](const TempDir& game) { game.Write("ro/world.dat", "old"); },
     [](const TempDir& game, const TempDir& outside) {
       MoveAside(game, "ro");
       outside.Write("world.dat", "old");
       outside.SetReadOnly("world.dat", true);
       Link(game, "ro", outside.native());
     },
     InPlaceFor("ro\\world.dat", "old", {{0, "new"}}), PATCH_E_OPEN, kTextOpenFile, "ro/world.dat"},
    // The folder the entry's new folder is made in: nothing is made outside.
    {"FolderOfANewFolder", [](const TempDir& game) { game.MakeDir("data"); },
     [](const TempDir& game, const TempDir& outside) {
       MoveAside(game, "data");
       Link(game, "data", outside.native());
     },
     WholeFileEntry("data\\newdir\\new.map", "new"), PATCH_E_OPEN, kTextCreateFile, "data/newdir/new.map.tmp"},
    {"HardLinkAtAnInPlaceTarget", [](const TempDir& game) { game.Write("readme.txt", "old"); },
     [](const TempDir& game, const TempDir& outside) {
       MoveAside(game, "readme.txt");
       HardLink(game, "readme.txt", At(outside, "other.txt"));
     },
     InPlace("readme.txt"), PATCH_E_OPEN, kTextOpenFile, "readme.txt"},
    // The copy's three tries take their three seconds.
    {"HardLinkAtAWholeFileTarget", [](const TempDir& game) { game.Write("readme.txt", "old"); },
     [](const TempDir& game, const TempDir& outside) {
       MoveAside(game, "readme.txt");
       HardLink(game, "readme.txt", At(outside, "other.txt"));
     },
     WholeFileEntry("readme.txt", "new"), PATCH_E_REPLACE, kTextReplaceFile, "readme.txt"},
    {"WholeFileTarget", [](const TempDir& game) { game.Write("readme.txt", "old"); },
     [](const TempDir& game, const TempDir& outside) {
       MoveAside(game, "readme.txt");
       Link(game, "readme.txt", At(outside, "other.txt"));
     },
     WholeFileEntry("readme.txt", "new"), PATCH_E_REPLACE, kTextReplaceFile, "readme.txt"},
};

class LinkSwappedAfterTheWalk : public ::testing::TestWithParam<SwapCase> {};

TEST_P(LinkSwappedAfterTheWalk, FailsTheWriteItWouldLeadAway) {
  const SwapCase& c = GetParam();
  TempDir game, outside;
  MakeGame(game);
  c.before(game);
  outside.Write("other.txt", "precious");
  bool swapped = false;
  SetProgressHook([&](int position) {
    if (position == 20 && !swapped) {
      swapped = true;
      c.swap(game, outside);
    }
  });
  RunResult r = RunPackage(game.engine(), StoredPackage({c.entry}));
  SetProgressHook(nullptr);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(Errors(r), std::vector<std::string>{WithPath(c.text, EnginePath(game, c.path))});
  // What the swap itself put outside stays; the run adds and changes nothing there.
  if (outside.Exists("world.dat")) {
    EXPECT_EQ(outside.Read("world.dat"), "old");
    EXPECT_EQ(outside.IsReadOnly("world.dat"), std::string(c.name) == "FolderOfAReadOnlyInPlaceTarget");
  }
  EXPECT_FALSE(outside.Exists("newdir"));
  EXPECT_EQ(outside.Read("other.txt"), "precious");
  EXPECT_FALSE(outside.Exists("new.map.tmp"));
  EXPECT_FALSE(outside.Exists("new.map"));
}

INSTANTIATE_TEST_SUITE_P(Table, LinkSwappedAfterTheWalk, ::testing::ValuesIn(kSwaps),
                         [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

// Each step of the entry phase that changes a name, made while writes are confined, after the
// folder it works in was swapped for a link to an outside folder that holds the same names (as
// at any moment of a run, here between two steps): the step acts on nothing outside.
struct StepCase {
  const char* name;
  std::function<void(const TempDir& outside)> outside_before;
  std::function<void(const std::string& engine_path)> step;  // given the game's data\\x path
  std::function<void(const TempDir& outside)> check;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

const StepCase kSteps[] = {
    {"Delete", [](const TempDir& outside) { outside.Write("x", "precious"); },
     [](const std::string& path) { PlatformDeleteFile(path.c_str()); },
     [](const TempDir& outside) { EXPECT_EQ(outside.Read("x"), "precious"); }},
    {"ResetAttributes",
     [](const TempDir& outside) {
       outside.Write("x", "precious");
       outside.SetReadOnly("x", true);
     },
     [](const std::string& path) { PlatformResetAttributes(path.c_str()); },
     [](const TempDir& outside) { EXPECT_TRUE(outside.IsReadOnly("x")); }},
    {"MakeDir", [](const TempDir&) {}, [](const std::string& path) { PlatformMakeDir(path.c_str()); },
     [](const TempDir& outside) { EXPECT_FALSE(outside.Exists("x")); }},
    {"CreateFile", [](const TempDir&) {},
     [](const std::string& path) { EXPECT_EQ(PlatformOpenFile(path.c_str(), "wb"), nullptr); },
     [](const TempDir& outside) { EXPECT_FALSE(outside.Exists("x")); }},
    {"OverwriteFile", [](const TempDir& outside) { outside.Write("x", "precious"); },
     [](const std::string& path) { EXPECT_EQ(PlatformOpenFile(path.c_str(), "wb"), nullptr); },
     [](const TempDir& outside) { EXPECT_EQ(outside.Read("x"), "precious"); }},
};

class StepAfterAFolderSwap : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepAfterAFolderSwap, ChangesNothingOutside) {
  const StepCase& c = GetParam();
  TempDir game, outside;
  game.Write("data/x", "mine");
  c.outside_before(outside);
  PlatformConfineWrites(game.engine().c_str());
  MoveAside(game, "data");
  Link(game, "data", outside.native());
  c.step(EnginePath(game, "data/x"));
  PlatformConfineWrites(nullptr);
  c.check(outside);
  EXPECT_EQ(game.Read("data.moved/x"), "mine");
}

INSTANTIATE_TEST_SUITE_P(Table, StepAfterAFolderSwap, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

}  // namespace
