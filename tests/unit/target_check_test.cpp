// The in-place targets checked before the first write: what a player may have done to a file
// (modded, truncated, grown, removed), what a killed run leaves, and entries that build on each
// other; a refused run reports the entry phase's text for that file and changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/result_codes.h"
#include "engine/texts.h"
#include "tests/support/engine_run.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

const std::string kOldIni = UpdateIni("0.7.178");
const std::string kNewIni = UpdateIni("0.7.179");
const std::string kOldMain = "0123456789";
const std::vector<BlockSpec> kMainBlocks = {{2, "XY"}, {3, "Z"}};
const std::string kNewMain = "01XY456Z89";

// A whole file first, so that a refusal shows it was never written; update.ini last.
std::vector<EntrySpec> Around(std::vector<EntrySpec> middle) {
  std::vector<EntrySpec> entries{WholeFileEntry("a.txt", "alpha")};
  for (EntrySpec& e : middle) entries.push_back(std::move(e));
  entries.push_back(WholeFileEntry("update.ini", kNewIni));
  return entries;
}

std::vector<EntrySpec> MainPatch() { return Around({InPlaceFor("data\\main.dat", kOldMain, kMainBlocks)}); }

struct CheckCase {
  const char* name;
  std::function<void(const TempDir&)> arrange;  // after update.ini and data/main.dat (old)
  std::vector<EntrySpec> entries;
  int code;          // PATCH_OK, or the refusal's
  const char* text;  // the refusal's format; null for success
  const char* path;  // the file it names
  Files after;       // for a success: the files besides update.ini and a.txt
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class TargetCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(TargetCheck, RefusesBeforeTheFirstWriteOrFinishes) {
  const CheckCase& c = GetParam();
  TempDir game;
  MakeGame(game);
  game.Write("data/main.dat", kOldMain);
  if (c.arrange) c.arrange(game);
  const Files before = game.Snapshot();

  const RunResult r = RunPackage(game.engine(), StoredPackage(c.entries));
  EXPECT_EQ(r.code, c.code);
  if (c.text != nullptr) {
    EXPECT_EQ(r.events, (std::vector<Reported>{Progress(5), Progress(10), Progress(20),
                                               Error(WithPath(c.text, EnginePath(game, c.path))), Progress(100)}));
    EXPECT_EQ(r.stop_flag, 1);
    EXPECT_EQ(game.Snapshot(), before);  // nothing written, made or removed
    return;
  }
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.back(), Done());
  Files expected = c.after;
  expected.push_back({"a.txt", "alpha"});
  expected.push_back({"update.ini", kNewIni});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(game.Snapshot(), expected);
}

// Two in-place entries on one file (spelled two ways): the second is laid over what the first leaves.
std::vector<EntrySpec> TwoOnOneFile() {
  return Around(
      {InPlaceFor("data\\main.dat", kOldMain, kMainBlocks), InPlaceFor("data/main.dat", kNewMain, {{0, "a"}})});
}

const CheckCase kCases[] = {
    {"UntouchedOldFile",
     nullptr,
     MainPatch(),
     PATCH_OK,
     nullptr,
     nullptr,
     {{"data", "<dir>"}, {"data/main.dat", kNewMain}}},
    {"ModdedOutsideTheBlocks",
     [](const TempDir& g) { g.Write("data/main.dat", "0123456780"); },
     MainPatch(),
     PATCH_E_UPDATE,
     kTextUpdateFile,
     "data/main.dat",
     {}},
    // The blocks overwrite every byte that differs: the result is the release's.
    {"ModdedOnlyInsideTheBlocks",
     [](const TempDir& g) { g.Write("data/main.dat", "01ab456c89"); },
     MainPatch(),
     PATCH_OK,
     nullptr,
     nullptr,
     {{"data", "<dir>"}, {"data/main.dat", kNewMain}}},
    {"Truncated",
     [](const TempDir& g) { g.Write("data/main.dat", "01234"); },
     MainPatch(),
     PATCH_E_UPDATE,
     kTextUpdateFile,
     "data/main.dat",
     {}},
    {"Grown",
     [](const TempDir& g) { g.Write("data/main.dat", kOldMain + "extra"); },
     MainPatch(),
     PATCH_E_UPDATE,
     kTextUpdateFile,
     "data/main.dat",
     {}},
    {"Empty",
     [](const TempDir& g) { g.Write("data/main.dat", ""); },
     MainPatch(),
     PATCH_E_UPDATE,
     kTextUpdateFile,
     "data/main.dat",
     {}},
    {"Missing",
     nullptr,
     Around({InPlaceFor("data\\gone.dat", kOldMain, kMainBlocks)}),
     PATCH_E_OPEN,
     kTextOpenFile,
     "data/gone.dat",
     {}},
    {"DirectoryInItsPlace",
     [](const TempDir& g) { g.MakeDir("data/dir.dat"); },
     Around({InPlaceFor("data\\dir.dat", kOldMain, kMainBlocks)}),
     PATCH_E_OPEN,
     kTextOpenFile,
     "data/dir.dat",
     {}},
    {"AlreadyPatched",
     [](const TempDir& g) { g.Write("data/main.dat", kNewMain); },
     MainPatch(),
     PATCH_OK,
     nullptr,
     nullptr,
     {{"data", "<dir>"}, {"data/main.dat", kNewMain}}},
    // A run killed after the first block: "XY" written, "Z" not yet.
    {"HalfWrittenByAKilledRun",
     [](const TempDir& g) { g.Write("data/main.dat", "01XY456789"); },
     MainPatch(),
     PATCH_OK,
     nullptr,
     nullptr,
     {{"data", "<dir>"}, {"data/main.dat", kNewMain}}},
    {"ReadOnlyTargetPasses",
     [](const TempDir& g) { g.SetReadOnly("data/main.dat", true); },
     MainPatch(),
     PATCH_OK,
     nullptr,
     nullptr,
     {{"data", "<dir>"}, {"data/main.dat", kNewMain}}},
    {"TwoEntriesOnOneFile",
     nullptr,
     TwoOnOneFile(),
     PATCH_OK,
     nullptr,
     nullptr,
     {{"data", "<dir>"}, {"data/main.dat", "a1XY456Z89"}}},
    // The second entry's result is checked on the first one's: its own bytes must agree.
    {"SecondEntryOnOneFileFailsOnTheFirstOnesResult",
     nullptr,
     Around({InPlaceFor("data\\main.dat", kOldMain, kMainBlocks),
             InPlaceEntry("data\\main.dat", 10, {{0, "a"}}, Md5Of(kNewMain), Md5Of("a123456789"))}),
     PATCH_E_UPDATE,
     kTextUpdateFile,
     "data/main.dat",
     {}},
    // A whole-file entry writes the file first: the in-place entry is laid over its data.
    {"InPlaceAfterAWholeFileOnTheSameFile",
     [](const TempDir& g) { g.Write("data/main.dat", "anything at all"); },
     Around({WholeFileEntry("data\\main.dat", kOldMain), InPlaceFor("data\\main.dat", kOldMain, kMainBlocks)}),
     PATCH_OK,
     nullptr,
     nullptr,
     {{"data", "<dir>"}, {"data/main.dat", kNewMain}}},
    {"InPlaceOnAFileAWholeFileEntryCreates",
     nullptr,
     Around({WholeFileEntry("made.dat", "abc"), InPlaceFor("made.dat", "abc", {{1, "B"}})}),
     PATCH_OK,
     nullptr,
     nullptr,
     {{"data", "<dir>"}, {"data/main.dat", kOldMain}, {"made.dat", "aBc"}}},
    {"NoBlockEntryWhoseFileIsMissing",
     nullptr,
     Around({InPlaceFor("data\\main.dat", kOldMain, kMainBlocks),
             InPlaceEntry("same.dat", 4, {}, Md5Of("same"), Md5Of("same"))}),
     PATCH_E_OPEN,
     kTextOpenFile,
     "same.dat",
     {}},
    // Without blocks the file need only be there, whatever it holds.
    {"NoBlockEntryWhoseFileDiffers",
     [](const TempDir& g) { g.Write("same.dat", "SAME"); },
     Around({InPlaceEntry("same.dat", 4, {}, Md5Of("same"), Md5Of("same"))}),
     PATCH_OK,
     nullptr,
     nullptr,
     {{"data", "<dir>"}, {"data/main.dat", kOldMain}, {"same.dat", "SAME"}}},
    // The first target that fails in stored order is the one named, even when a later one fails too.
    {"FirstFailingTargetIsNamed",
     [](const TempDir& g) {
       g.Write("data/main.dat", "modded!!!!");
       g.Write("b.dat", "bbbb");
     },
     Around({InPlaceFor("b.dat", "bbbb", {{0, "B"}}), InPlaceEntry("missing.dat", 4, {}, Md5Of("x"), Md5Of("x")),
             InPlaceFor("data\\main.dat", kOldMain, kMainBlocks)}),
     PATCH_E_OPEN,
     kTextOpenFile,
     "missing.dat",
     {}},
    // A skip that the writer's signed seek takes backwards cannot be foretold: refused.
    {"BlockTheWriterCannotSeekTo",
     nullptr,
     Around({InPlaceEntry("data\\main.dat", 100, {{0, "A"}, {0xFFFFFF00u, "B"}}, Md5Of(kOldMain), Md5Of("A"))}),
     PATCH_E_UPDATE,
     kTextUpdateFile,
     "data/main.dat",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TargetCheck, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Several in-place entries on one file whose blocks overlap: each is checked against the pieces of
// the ones before laid over each other, later ones winning, which must be what the writer leaves.
struct ChainCase {
  const char* name;
  std::string old;
  std::vector<std::vector<BlockSpec>> stages;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class TargetCheckChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(TargetCheckChain, EveryStageIsJudgedOnTheOnesBefore) {
  const ChainCase& c = GetParam();
  TempDir game;
  MakeGame(game);
  game.Write("t.dat", c.old);
  std::vector<EntrySpec> entries;
  std::string content = c.old;
  for (const auto& blocks : c.stages) {
    entries.push_back(InPlaceFor("t.dat", content, blocks));
    content = Patched(content, blocks);
  }
  const RunResult r = RunPackage(game.engine(), StoredPackage(entries));
  EXPECT_EQ(r.code, PATCH_OK);
  EXPECT_EQ(game.Read("t.dat"), content);

  // The last stage named with a digest one bit off: refused, the file as it was.
  game.Write("t.dat", c.old);
  entries.back().new_md5[0] ^= 1;
  EXPECT_EQ(RunPackage(game.engine(), StoredPackage(entries)).code, PATCH_E_UPDATE);
  EXPECT_EQ(game.Read("t.dat"), c.old);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetCheckChain,
    ::testing::Values(ChainCase{"SecondInsideFirst", "0123456789", {{{2, "ABCDEF"}}, {{4, "x"}}}},
                      ChainCase{"SecondOverTheFrontOfFirst", "0123456789", {{{4, "ABCD"}}, {{2, "xyz"}}}},
                      ChainCase{"SecondOverTheBackOfFirst", "0123456789", {{{2, "ABCD"}}, {{4, "xyz"}}}},
                      ChainCase{
                          "SecondCoversSeveral", "0123456789", {{{1, "A"}, {1, "B"}, {1, "C"}}, {{0, "xxxxxxx"}}}},
                      ChainCase{"SecondEndsWhereFirstBegins", "0123456789", {{{5, "AB"}}, {{3, "xy"}}}},
                      ChainCase{"ThreeStages",
                                "0123456789abcdef",
                                {{{1, "AAAA"}, {4, "BBBB"}}, {{3, "cc"}, {5, "dd"}}, {{0, "e"}, {6, "ffffff"}}}},
                      ChainCase{"IntoTheGapPastTheOldEnd", "abc", {{{6, "XY"}}, {{4, "q"}}}},
                      ChainCase{"SecondGrowsFurther", "abc", {{{1, "A"}}, {{12, "Z"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Targets enough to be read on several threads: the first failing one in stored order is named
// whichever thread meets it first, and nothing is written.
TEST(TargetCheckThreads, FirstFailureInStoredOrderAmongManyLargeFiles) {
  TempDir game;
  MakeGame(game);
  std::vector<EntrySpec> entries{WholeFileEntry("a.txt", "alpha")};
  const uint32_t size = 3 << 20;
  const std::vector<BlockSpec> blocks = {{100, "new"}, {size - 200, "end"}};
  for (int i = 0; i < 12; ++i) {
    std::string old(size, static_cast<char>('a' + i));
    const std::string rel = "f" + std::to_string(i) + ".dat";
    game.Write(rel, i == 7 || i == 10 ? old + "x" : old);  // two grown files
    entries.push_back(InPlaceFor(rel, old, blocks));
  }
  const Files before = game.Snapshot();
  const RunResult r = RunPackage(game.engine(), StoredPackage(entries));
  EXPECT_EQ(r.code, PATCH_E_UPDATE);
  EXPECT_EQ(r.events,
            (std::vector<Reported>{Progress(5), Progress(10), Progress(20),
                                   Error(WithPath(kTextUpdateFile, EnginePath(game, "f7.dat"))), Progress(100)}));
  EXPECT_TRUE(game.Snapshot() == before);

  game.Write("f7.dat", std::string(size, 'h'));
  game.Write("f10.dat", std::string(size, 'k'));
  EXPECT_EQ(RunPackage(game.engine(), StoredPackage(entries)).code, PATCH_OK);
  EXPECT_TRUE(game.Read("f11.dat") == Patched(std::string(size, 'l'), blocks));
}

}  // namespace
