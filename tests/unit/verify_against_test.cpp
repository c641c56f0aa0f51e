// VerifyAgainst: what the installer would meet in a game directory, with the directory left
// exactly as it was; the simulated results held against what the engine really writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "engine/file_helpers.h"
#include "engine/md5.h"
#include "engine/result_codes.h"
#include "tests/support/engine_run.h"
#include "tests/support/links.h"
#include "tests/support/verify_texts.h"
#include "tools/verify/verify_package.h"

namespace {

const std::string kOld = "0123456789";

// A game directory at 0.7.178 for the game "kv" with a few files.
void MakeKvGame(const TempDir& game) {
  game.Write("update.ini", UpdateIni("0.7.178", "kv"));
  game.Write("data/main.dat", kOld);
  game.Write("same.dat", "same");
}

EntrySpec MainPatch() {
  return InPlaceEntry("data\\main.dat", 10, {{2, "XY"}, {3, "Z"}}, Md5Of(kOld), Md5Of("01XY456Z89"));
}

std::vector<EntrySpec> GoodEntries() {
  return {MainPatch(), InPlaceEntry("same.dat", 4, {}, Md5Of("same"), Md5Of("same")), SkipEntry("skipped.dat", "x"),
          WholeFileEntry("new\\dir\\file.dat", "fresh"), WholeFileEntry("update.ini", UpdateIni("0.7.179", "kv"))};
}

std::string PackageOf(const std::vector<EntrySpec>& entries, uint32_t base_version = 7178) {
  PackageParts s;
  s.base_version = base_version;
  s.payload = EncodePayload(entries);
  return EncodePackage(s);
}

// The dry run on the payload decoded again, which must be the dry run on it held once by the
// whole-package check (as `verify --against` runs it).
AgainstReport Against(const std::string& package, const TempDir& game, const std::string& game_id = "kv") {
  const auto* bytes = reinterpret_cast<const unsigned char*>(package.data());
  const PackageVerdict verdict = VerifyPackage(bytes, package.size());
  EXPECT_TRUE(verdict.well_formed()) << FaultId(verdict.fault.fault) << ": " << verdict.fault.detail;
  AgainstOptions options;
  options.game_dir = game.engine();
  options.game_id = game_id;
  const AgainstReport streamed = VerifyAgainst(bytes, package.size(), verdict, options);
  HeldPayload held;
  const PackageVerdict held_verdict = VerifyPackage(bytes, package.size(), nullptr, &held);
  EXPECT_TRUE(held.held());
  EXPECT_EQ(ReportText(VerifyAgainst(bytes, package.size(), held_verdict, options, nullptr, &held)),
            ReportText(streamed));
  return streamed;
}

// The statuses of the report, "status problem" per file.
std::vector<std::string> Statuses(const AgainstReport& r) {
  std::vector<std::string> out;
  for (const FileReport& f : r.files)
    out.push_back(std::string(FileStatusId(f.status)) + (f.problem.empty() ? "" : " " + f.problem));
  return out;
}

struct DryRunCase {
  const char* name;
  std::function<void(const TempDir&)> arrange;  // after MakeKvGame
  std::vector<EntrySpec> entries;
  std::vector<std::string> statuses;  // one per entry
  bool would_apply;
};

void PrintTo(const DryRunCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kAllOk = {"ok", "ok", "ok", "ok", "ok"};

const DryRunCase kCases[] = {
    {"AllOk", [](const TempDir&) {}, GoodEntries(), kAllOk, true},
    {"InPlaceTargetMissing",
     [](const TempDir& g) { std::filesystem::remove(g.native() + "/data/main.dat"); },
     GoodEntries(),
     {"missing missing", "ok", "ok", "ok", "ok"},
     false},
    {"InPlaceTargetDiffers",
     [](const TempDir& g) { g.Write("data/main.dat", "0123456780"); },
     GoodEntries(),
     {"differs old-digest", "ok", "ok", "ok", "ok"},
     false},
    // The blocks overwrite what differs: the installer finishes such a file, and says so.
    {"AlreadyPatched", [](const TempDir& g) { g.Write("data/main.dat", "01XY456Z89"); }, GoodEntries(), kAllOk, true},
    {"ModdedOnlyWhereTheBlocksGo", [](const TempDir& g) { g.Write("data/main.dat", "01ab456c89"); }, GoodEntries(),
     kAllOk, true},
    {"UnchangedFileThatDiffersNeedOnlyBeThere", [](const TempDir& g) { g.Write("same.dat", "SAME"); }, GoodEntries(),
     kAllOk, true},
    {"InPlaceTargetIsADirectory",
     [](const TempDir& g) {
       std::filesystem::remove(g.native() + "/same.dat");
       g.MakeDir("same.dat");
     },
     GoodEntries(),
     {"ok", "would-fail not-a-file", "ok", "ok", "ok"},
     false},
    {"WholeFileTargetIsADirectory",
     [](const TempDir& g) { g.MakeDir("new/dir/file.dat"); },
     GoodEntries(),
     {"ok", "ok", "ok", "would-fail not-a-file", "ok"},
     false},
    {"FolderOnThePathIsAFile",
     [](const TempDir& g) { g.Write("new/dir", "a file where a folder must be"); },
     GoodEntries(),
     {"ok", "ok", "ok", "would-fail parent-not-dir", "ok"},
     false},
    {"TemporaryFileIsADirectory",
     [](const TempDir& g) { g.MakeDir("new/dir/file.dat.tmp"); },
     GoodEntries(),
     {"ok", "ok", "ok", "would-fail temp-not-a-file", "ok"},
     false},
    {"ReadOnlyTemporaryFileLeftBehind",  // the installer clears the target's attributes, not the .tmp's
     [](const TempDir& g) {
       g.Write("new/dir/file.dat.tmp", "left by an earlier run");
       g.SetReadOnly("new/dir/file.dat.tmp", true);
     },
     GoodEntries(),
     {"ok", "ok", "ok", "would-fail temp-read-only", "ok"},
     false},
    {"ReadOnlyTargetsAreFine",  // the installer clears the attribute first
     [](const TempDir& g) {
       g.SetReadOnly("data/main.dat", true);
       g.SetReadOnly("update.ini", true);
     },
     GoodEntries(), kAllOk, true},
    {"ResultMissesNewMd5",
     [](const TempDir&) {},
     {InPlaceEntry("data\\main.dat", 10, {{2, "XY"}}, Md5Of(kOld), Md5Of("01XY456Z89"))},
     {"would-fail result-digest"},
     false},
    {"SecondEntryOnTheSameFileSeesTheFirstOnesResult",
     [](const TempDir&) {},
     {MainPatch(), InPlaceEntry("data/main.dat", 10, {{0, "a"}}, Md5Of("01XY456Z89"), Md5Of("a1XY456Z89")),
      WholeFileEntry("created.dat", "abc"), InPlaceEntry("created.dat", 3, {{3, ""}}, Md5Of("abc"), Md5Of("abc"))},
     {"ok", "ok", "ok", "ok"},
     true},
    // The installer makes folders only at backslashes; the file system also splits at '/'.
    {"FolderBeforeASlashIsNotMade",
     [](const TempDir&) {},
     {WholeFileEntry("fresh/new.txt", "x")},
     {"would-fail parent-missing"},
     false},
    {"FolderBeforeASlashMadeByAnEarlierEntry",
     [](const TempDir&) {},
     {WholeFileEntry("fresh\\a.txt", "1"), WholeFileEntry("fresh/b.txt", "2")},
     {"ok", "ok"},
     true},
    {"FolderNamedWithASlashBehindIsMade",  // MakeDirs asks for "fresh/", which makes "fresh"
     [](const TempDir&) {},
     {WholeFileEntry("fresh/\\new.txt", "x")},
     {"ok"},
     true},
    // What earlier entries leave in place is what later ones meet.
    {"FileWrittenWhereALaterPathNeedsAFolder",
     [](const TempDir&) {},
     {WholeFileEntry("made.txt", "1"), WholeFileEntry("made.txt\\b.txt", "2")},
     {"ok", "would-fail parent-not-dir"},
     false},
    {"FolderMadeWhereALaterEntryWritesAFile",
     [](const TempDir&) {},
     {WholeFileEntry("dir2\\a.txt", "1"), WholeFileEntry("dir2", "2")},
     {"ok", "would-fail not-a-file"},
     false},
    // A doubled separator names the same file as the path with one. (A whole file named with a
    // separator behind, a folder's path, breaks the name rule: verify refuses the package.)
    {"DoubledSeparatorNamesTheSameFile",
     [](const TempDir&) {},
     {WholeFileEntry("d\\lead.txt", "1"), InPlaceEntry("d\\\\lead.txt", 1, {{0, "L"}}, Md5Of("1"), Md5Of("L"))},
     {"ok", "ok"},
     true},
    {"SkipEntryPathTooLongBelowThisDirectory",  // the installer holds skip entries to the limit too
     [](const TempDir&) {},
     {SkipEntry(std::string(250, 'p'))},
     {"would-fail path-too-long"},
     false},
    {"PathTooLongBelowThisDirectory",
     [](const TempDir&) {},
     {WholeFileEntry(std::string(240, 'p'), "long")},
     {"would-fail path-too-long"},
     false},
};

class DryRunTable : public ::testing::TestWithParam<DryRunCase> {};

TEST_P(DryRunTable, ReportsEveryFileAndChangesNothing) {
  const DryRunCase& c = GetParam();
  TempDir game;
  MakeKvGame(game);
  c.arrange(game);
  const auto before = game.Snapshot();
  const bool main_read_only = game.IsReadOnly("data/main.dat");

  const AgainstReport r = Against(PackageOf(c.entries), game);
  EXPECT_TRUE(r.failure.empty()) << r.failure;
  EXPECT_TRUE(r.game_dir_accepted);
  EXPECT_TRUE(r.version_matches);
  EXPECT_EQ(Statuses(r), c.statuses);
  EXPECT_EQ(r.would_apply(), c.would_apply);
  EXPECT_EQ(r.ok + r.missing + r.differs + r.would_fail, r.files.size());

  EXPECT_EQ(game.Snapshot(), before);  // no file made, changed or removed, no .tmp
  if (game.Exists("data/main.dat")) {
    EXPECT_EQ(game.IsReadOnly("data/main.dat"), main_read_only);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DryRunTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// The installer's link walk before its first write: a link below the game directory, on the way
// or at the file, refuses the package whatever it points to. (Natively: under Wine a test
// directory holding a link made by `ln` is not cleaned up in bounded time; the walk itself is
// the engine's, which link_check_test holds under Wine too.)
const DryRunCase kLinkCases[] = {
    {"WholeFileTargetIsALinkOutside",
     [](const TempDir& g) {
       g.MakeDir("new/dir");
       ASSERT_TRUE(MakeSymlink(g.native() + "/new/dir/file.dat", g.native() + "/../victim.dat"));
     },
     GoodEntries(),
     {"ok", "ok", "ok", "would-fail link", "ok"},
     false},
    {"InPlaceTargetIsALinkInside",
     [](const TempDir& g) {
       std::filesystem::rename(g.native() + "/data/main.dat", g.native() + "/data/real.dat");
       ASSERT_TRUE(MakeSymlink(g.native() + "/data/main.dat", g.native() + "/data/real.dat"));
     },
     GoodEntries(),
     {"would-fail link", "ok", "ok", "ok", "ok"},
     false},
    {"FolderOnTheWayIsALink",
     [](const TempDir& g) {
       g.MakeDir("elsewhere");
       ASSERT_TRUE(MakeSymlink(g.native() + "/new", g.native() + "/elsewhere"));
     },
     GoodEntries(),
     {"ok", "ok", "ok", "would-fail link", "ok"},
     false},
};

INSTANTIATE_TEST_SUITE_P(Links, DryRunTable, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder the player cannot write to (mode 0555, as an unprivileged user) takes no .tmp: the
// installer refuses before its first write, and the dry run foretells it.
TEST(VerifyAgainst, WholeFileInAReadOnlyFolderWouldFail) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a folder of mode 0555";
  TempDir game;
  MakeKvGame(game);
  game.MakeDir("maps");
  ASSERT_EQ(::chmod((game.native() + "/maps").c_str(), 0555), 0);
  const AgainstReport r =
      Against(PackageOf({WholeFileEntry("bin\\game.dat", "game"), WholeFileEntry("maps\\m1.map", "map")}), game);
  ::chmod((game.native() + "/maps").c_str(), 0755);
  EXPECT_EQ(Statuses(r), (std::vector<std::string>{"ok", "would-fail temp-not-creatable"}));
  EXPECT_FALSE(r.would_apply());
  EXPECT_FALSE(game.Exists("bin"));
}
#endif

TEST(VerifyAgainst, NamesTheDigestsOfADifferingFile) {
  TempDir game;
  MakeKvGame(game);
  game.Write("data/main.dat", "01XY456Z89");
  const AgainstReport r = Against(PackageOf({MainPatch()}), game);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_TRUE(r.files[0].has_found_md5);
  EXPECT_EQ(r.files[0].found_md5, Md5Of("01XY456Z89"));
  EXPECT_NE(r.files[0].detail.find("new_md5 already"), std::string::npos) << r.files[0].detail;
}

TEST(VerifyAgainst, AnotherGamesDirectoryIsNotAccepted) {
  TempDir game;
  MakeKvGame(game);
  const AgainstReport r = Against(PackageOf(GoodEntries()), game, "other");
  EXPECT_FALSE(r.game_dir_accepted);
  EXPECT_FALSE(r.would_apply());
  EXPECT_EQ(Against(PackageOf(GoodEntries()), game, "KV").game_dir_accepted, true);  // case is ignored
}

TEST(VerifyAgainst, ADirectoryWithoutUpdateIniIsNotAccepted) {
  TempDir game;
  game.Write("data/main.dat", kOld);
  const AgainstReport r = Against(PackageOf(GoodEntries()), game);
  EXPECT_FALSE(r.game_dir_accepted);
  EXPECT_EQ(r.installed_version, -1);
  EXPECT_FALSE(r.version_matches);
}

TEST(VerifyAgainst, AnotherVersionIsReported) {
  TempDir game;
  MakeKvGame(game);
  const AgainstReport r = Against(PackageOf(GoodEntries(), 7177), game);
  EXPECT_TRUE(r.game_dir_accepted);
  EXPECT_EQ(r.installed_version, 7178);
  EXPECT_EQ(r.base_version, 7177u);
  EXPECT_FALSE(r.version_matches);
  EXPECT_FALSE(r.would_apply());
  EXPECT_EQ(Statuses(r), kAllOk);  // the files are still checked
}

// In-place entries whose result depends on how the block writer treats the file's end: the
// simulated digest must be that of the file the engine really writes.
struct WriterCase {
  const char* name;
  std::string old_content;
  uint32_t file_size;
  std::vector<BlockSpec> blocks;
  const char* status;  // the dry run's, which the installer's check must agree with
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class WriterTable : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WriterTable, SimulationMatchesTheEngine) {
  const WriterCase& c = GetParam();
  TempDir game;
  MakeKvGame(game);
  game.Write("t.dat", c.old_content);
  // First learn the result from the block writer itself, then build the package that names it.
  TempDir applied;
  applied.Write("t.dat", c.old_content);
  const std::string blocks = EncodeBlocks(c.blocks);
  FILE* f = std::fopen((applied.native() + "/t.dat").c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(WriteBlocks(f, c.file_size, reinterpret_cast<const unsigned char*>(blocks.data()),
                        static_cast<uint32_t>(blocks.size())),
            1);
  std::fclose(f);
  const std::string result = applied.Read("t.dat");

  const std::string package =
      PackageOf({InPlaceEntry("t.dat", c.file_size, c.blocks, Md5Of(c.old_content), Md5Of(result))});
  const AgainstReport r = Against(package, game);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(Statuses(r), std::vector<std::string>{c.status}) << r.files[0].detail;
  EXPECT_EQ(r.files[0].result_md5, Md5Of(result));

  // The installer's check says the same: applied, or refused with the file as it was.
  const RunResult run = RunPackage(game.engine(), package);
  EXPECT_EQ(run.code, std::string(c.status) == "ok" ? PATCH_OK : PATCH_E_UPDATE);
  EXPECT_EQ(game.Read("t.dat"), std::string(c.status) == "ok" ? result : c.old_content);
}

INSTANTIATE_TEST_SUITE_P(
    Writer, WriterTable,
    ::testing::Values(
        WriterCase{"Overwrites", "abcdefgh", 8, {{1, "XY"}, {2, "Z"}}, "ok"},
        WriterCase{"GrowsPastTheOldEnd", "abc", 6, {{2, "XYZW"}}, "ok"},
        WriterCase{"GapPastTheOldEndIsZeros", "abc", 10, {{7, "XYZ"}}, "ok"},
        // The result is not file_size bytes long: not what the release built.
        WriterCase{"SeekAlonePastTheEndDoesNotGrow", "abc", 10, {{1, "X"}, {5, ""}}, "would-fail result-digest"},
        WriterCase{"LongerOldFileKeepsItsTail", "abcdefghij", 3, {{0, "XYZ"}}, "would-fail result-digest"},
        WriterCase{"FileSizeZeroWritesNothing", "abc", 0, {}, "ok"}, WriterCase{"NoBlocks", "abc", 3, {}, "ok"},
        WriterCase{"EmptyOldFile", "", 4, {{0, "WXYZ"}}, "ok"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
