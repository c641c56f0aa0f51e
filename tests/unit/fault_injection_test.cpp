// Failures of the system calls under a run, injected at every open, write, close, copy step and
// mkdir in turn: each one ends the run with one error text that names the step and the file, and
// its code; entries before the failing one stay applied, entries after it untouched, and a
// second run without the fault finishes the tree exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/result_codes.h"
#include "engine/streamed_apply.h"
#include "engine/texts.h"
#include "tests/support/engine_run.h"
#include "tests/support/fault_injection.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

const std::string kOldIni = UpdateIni("0.7.178");
const std::string kNewIni = UpdateIni("0.7.179");

struct Target {
  std::string rel;                 // '/' separated, below the game directory
  std::string engine_rel;          // the entry's path
  bool whole;                      // whole-file entry (else in place)
  std::optional<std::string> old;  // before the run; none: missing
  std::string final;               // after a complete run
};

// Whole files, new directories, in-place blocks, an unchanged file, and update.ini last.
const std::vector<Target> kTargets = {
    {"a.txt", "a.txt", true, std::string("alpha old"), "alpha new content"},
    {"data/main.dat", "data\\main.dat", false, std::string("0123456789"), "01XY456Z89"},
    {"new/sub/added.txt", "new\\sub\\added.txt", true, std::nullopt, "fresh"},
    {"same.bin", "same.bin", false, std::string("unchanged"), "unchanged"},
    {"update.ini", "update.ini", true, kOldIni, kNewIni},
};

// Stored, or compressed and applied in the two passes of a payload too large to hold (the
// limit lowered for the case).
bool two_passes = false;

std::string Package() {
  const std::vector<EntrySpec> entries = {
      WholeFileEntry("a.txt", "alpha new content"), InPlaceFor("data\\main.dat", "0123456789", {{2, "XY"}, {3, "Z"}}),
      WholeFileEntry("new\\sub\\added.txt", "fresh"),
      InPlaceEntry("same.bin", 9, {}, Md5Of("unchanged"), Md5Of("unchanged")), WholeFileEntry("update.ini", kNewIni)};
  if (!two_passes) return StoredPackage(entries);
  PackageParts parts;
  parts.base_version = 7178;
  parts.payload = EncodePayload(entries);
  return EncodePackage(parts);
}

void Prepare(const TempDir& game) {
  game.Write("keep.txt", "not in the package");
  for (const Target& t : kTargets)
    if (t.old) game.Write(t.rel, *t.old);
}

std::optional<std::string> Content(const TempDir& game, const std::string& rel) {
  if (!game.Exists(rel)) return std::nullopt;
  return game.Read(rel);
}

// The tree a complete run leaves.
Files FinalTree() {
  TempDir game;
  Prepare(game);
  EXPECT_EQ(RunPackage(game.engine(), Package()).code, PATCH_OK);
  return game.Snapshot();
}

// Which step of which entry an error text names, and the code that goes with it.
struct Named {
  int entry = -1;  // -1: no entry (the version check)
  bool target_may_change = false;
  int code = 0;
};

std::optional<Named> Identify(const TempDir& game, const std::string& text) {
  if (text == kTextVersion) return Named{-1, false, PATCH_E_VERSION};
  for (int k = 0; k < static_cast<int>(kTargets.size()); ++k) {
    const std::string target = EnginePath(game, kTargets[k].rel);
    const std::string temp = target + ".tmp";
    const struct {
      const char* format;
      std::string path;
      bool whole;
      Named named;
    } steps[] = {
        {kTextCreateFile, temp, true, {k, false, PATCH_E_OPEN}},
        {kTextReplaceFile, temp, true, {k, false, PATCH_E_OPEN}},
        {kTextReplaceFile, target, true, {k, true, PATCH_E_REPLACE}},
        {kTextOpenFile, target, false, {k, false, PATCH_E_OPEN}},
        {kTextUpdateFile, target, false, {k, true, PATCH_E_UPDATE}},
    };
    for (const auto& s : steps)
      if (s.whole == kTargets[k].whole && text == WithPath(s.format, s.path)) return s.named;
  }
  return std::nullopt;
}

struct FaultCase {
  FaultOp op;
  bool two_passes = false;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << FaultName(c.op) << (c.two_passes ? " in two passes" : ""); }

class FaultAtEveryCall : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultAtEveryCall, FailsWithTheStepsTextAndASecondRunFinishes) {
  const FaultOp op = GetParam().op;
  two_passes = GetParam().two_passes;
  held_payload_limit = two_passes ? 0 : kHeldPayloadLimit;
  const Files final_tree = FinalTree();
  int total = 0;
  {
    TempDir game;
    Prepare(game);
    ArmFault(op, 0);
    RunPackage(game.engine(), Package());
    total = FaultCalls();
    DisarmFaults();
  }
  ASSERT_GT(total, 0) << "the run makes no " << FaultName(op) << " call";

  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE(std::string(FaultName(op)) + " #" + std::to_string(n) + " of " + std::to_string(total));
    TempDir game;
    Prepare(game);
    const Files before = game.Snapshot();
    ArmFault(op, n);
    RunResult r = RunPackage(game.engine(), Package());
    DisarmFaults();

    EXPECT_NE(r.code, PATCH_OK);
    std::vector<std::string> errors;
    for (const Reported& e : r.events) {
      EXPECT_NE(e.kind, Reported::kDone);
      if (e.kind == Reported::kError) errors.push_back(e.text);
    }
    ASSERT_EQ(errors.size(), 1u);
    std::optional<Named> named = Identify(game, errors[0]);
    ASSERT_TRUE(named) << "an error text of no step: " << errors[0];
    EXPECT_EQ(r.code, named->code);

    // An in-place step's text, and a whole file's text for its .tmp, also come from the checks
    // of the targets before the first write, which leave the tree exactly as it was.
    const bool refused_before_writing = named->entry >= 0 && game.Snapshot() == before;
    if (named->entry < 0 || refused_before_writing) {
      EXPECT_EQ(game.Snapshot(), before);
    } else {
      for (int k = 0; k < static_cast<int>(kTargets.size()); ++k) {
        const Target& t = kTargets[k];
        if (k < named->entry) {
          EXPECT_EQ(Content(game, t.rel), t.final) << t.rel;
        }
        if (k > named->entry || (k == named->entry && !named->target_may_change)) {
          EXPECT_EQ(Content(game, t.rel), t.old) << t.rel;
        }
      }
      EXPECT_EQ(game.Read("keep.txt"), "not in the package");
    }

    // The user runs the installer again once the disk is sound. When update.ini already holds
    // the new version (its copy went through and a later step failed), the run is refused as
    // an installed patch, and only the temporary file of that step is left over.
    const bool already_installed = Content(game, "update.ini") == kNewIni;
    RunResult again = RunPackage(game.engine(), Package());
    Files after = game.Snapshot();
    if (already_installed) {
      EXPECT_EQ(again.code, PATCH_E_VERSION);
      after.erase(std::remove_if(after.begin(), after.end(), [](const auto& f) { return f.first == "update.ini.tmp"; }),
                  after.end());
    } else {
      EXPECT_EQ(again.code, PATCH_OK);
    }
    EXPECT_EQ(after, final_tree);
  }
  held_payload_limit = kHeldPayloadLimit;
  two_passes = false;
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultAtEveryCall,
                         ::testing::Values(FaultCase{FaultOp::kOpen}, FaultCase{FaultOp::kWrite},
                                           FaultCase{FaultOp::kClose}, FaultCase{FaultOp::kCopy},
                                           FaultCase{FaultOp::kMkdir}, FaultCase{FaultOp::kOpen, true},
                                           FaultCase{FaultOp::kWrite, true}, FaultCase{FaultOp::kClose, true},
                                           FaultCase{FaultOp::kCopy, true}, FaultCase{FaultOp::kMkdir, true}),
                         [](const auto& info) {
                           return std::string(FaultName(info.param.op)) + (info.param.two_passes ? "TwoPasses" : "");
                         });

// The last buffered bytes reach the disk only at the close; a close that fails (disk full) must
// not count as written.
TEST(EntryPhase, TemporaryFileWhoseCloseFailsIsNeverCopied) {
  TempDir game;
  MakeGame(game);
  game.Write("f.txt", "old");
  ArmFault(FaultOp::kClose, 1);
  RunResult r = RunPackage(game.engine(), StoredPackage({WholeFileEntry("f.txt", "new content")}));
  DisarmFaults();
  EXPECT_EQ(r.code, PATCH_E_OPEN);
  EXPECT_EQ(r.events,
            (std::vector<Reported>{Progress(5), Progress(10), Progress(20),
                                   Error(WithPath(kTextReplaceFile, EnginePath(game, "f.txt.tmp"))), Progress(100)}));
  EXPECT_EQ(game.Read("f.txt"), "old");
}

TEST(EntryPhase, InPlaceTargetWhoseCloseFailsIsAnUpdateFailure) {
  TempDir game;
  MakeGame(game);
  game.Write("p.bin", "0000");
  ArmFault(FaultOp::kClose, 1);
  RunResult r = RunPackage(game.engine(), StoredPackage({InPlaceFor("p.bin", "0000", {{0, "abcd"}})}));
  DisarmFaults();
  EXPECT_EQ(r.code, PATCH_E_UPDATE);
  ASSERT_EQ(r.events.size(), 5u);
  EXPECT_EQ(r.events[3], Error(WithPath(kTextUpdateFile, EnginePath(game, "p.bin"))));
}

}  // namespace
