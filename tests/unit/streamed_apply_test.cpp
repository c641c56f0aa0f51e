// A compressed payload applied in two passes over its decoded stream: the run it makes is the
// run of the same payload held whole, and a second pass that differs from the first stops before
// anything of the difference is written.
#include "engine/streamed_apply.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/result_codes.h"
#include "engine/texts.h"
#include "tests/support/engine_run.h"
#include "tests/support/links.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kFirstSize = kMiB + 100;

PackageParts Compressed(const std::vector<EntrySpec>& entries) {
  PackageParts parts;
  parts.base_version = 7178;
  parts.compressed = true;
  parts.payload = EncodePayload(entries);
  return parts;
}

// Bytes that differ from one offset to the next, so that a piece in the wrong place shows.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>('a' + (x >> 16) % 26);
  }
  return s;
}

// Runs `package` on a game directory that `setup` fills, once held whole and once in two passes.
struct GameRun {
  RunResult result;
  std::string log;
  std::vector<std::pair<std::string, std::string>> after;
};

GameRun RunOn(const std::function<void(const TempDir&)>& setup, const std::string& package, uint32_t limit) {
  TempDir game;
  MakeGame(game);
  setup(game);
  held_payload_limit = limit;
  GameRun run;
  run.result = RunPackage(game.engine(), package);
  held_payload_limit = kHeldPayloadLimit;
  // The texts name paths in a directory of the run's own.
  for (Reported& e : run.result.events)
    for (size_t at = e.text.find(game.engine()); at != std::string::npos; at = e.text.find(game.engine()))
      e.text.replace(at, game.engine().size(), "<game>");
  run.log = LastLogLine();
  run.after = game.Snapshot();
  // A link to a directory beside the game directory, one of each run's own, shows by its target.
  for (auto& node : run.after)
    if (node.first.rfind("../", 0) == 0) node.first = "<beside>";
  return run;
}

struct SameRunCase {
  const char* name;
  std::function<void(const TempDir&)> setup;
  std::function<PackageParts()> parts;
  int code;  // the held run's, as a check that the case tests what it names
};

void PrintTo(const SameRunCase& c, std::ostream* os) { *os << c.name; }

class TwoPasses : public ::testing::TestWithParam<SameRunCase> {};

TEST_P(TwoPasses, MakeTheRunOfThePayloadHeldWhole) {
  const SameRunCase& c = GetParam();
  const std::string package = EncodePackage(c.parts());
  const GameRun held = RunOn(c.setup, package, kHeldPayloadLimit);
  const GameRun streamed = RunOn(c.setup, package, 0);
  EXPECT_EQ(held.result.code, c.code);
  EXPECT_EQ(streamed.result.code, held.result.code);
  EXPECT_EQ(streamed.result.stop_flag, held.result.stop_flag);
  EXPECT_EQ(streamed.result.events, held.result.events);
  EXPECT_EQ(streamed.log, held.log);
  EXPECT_EQ(streamed.after, held.after);
}

void Nothing(const TempDir&) {}

const std::string kOld = Pattern(3 * kMiB + 77, 1);
void OldFile(const TempDir& game) { game.Write("data/big.bin", kOld); }

// Heads, block heads and data that straddle the pieces the stream is cut into.
std::vector<EntrySpec> AcrossPieces() {
  std::vector<BlockSpec> blocks;
  blocks.emplace_back(5, Pattern(kMiB - 300 - 300 - 5, 2));  // the next block head straddles 1 MiB
  blocks.emplace_back(11, Pattern(kMiB + 3, 3));             // its bytes straddle 2 MiB
  blocks.emplace_back(0, "");
  blocks.emplace_back(100, Pattern(9, 4));
  return {SkipEntry("skipped", std::string(297, 's')), InPlaceFor("data/big.bin", kOld, blocks),
          WholeFileEntry("data/new.bin", Pattern(2 * kMiB + 5, 5)), WholeFileEntry("empty.txt", ""),
          InPlaceEntry("data/big.bin", 0, {}, SomeDigest(), SomeDigest())};
}

PackageParts WithDigest(PackageParts p, unsigned char seed) {
  p.payload_md5 = SomeDigest(seed);
  return p;
}

PackageParts Cut(PackageParts p, size_t keep) {
  p.stored = Compress(p.payload).substr(0, keep);
  return p;
}

PackageParts Claiming(PackageParts p, uint32_t size) {
  p.payload_size = size;
  return p;
}

EntrySpec WithDataSize(EntrySpec e, uint32_t size) {
  e.data_size = size;
  return e;
}

const SameRunCase kSameRuns[] = {
    {"EntriesAcrossPieces", OldFile, [] { return Compressed(AcrossPieces()); }, PATCH_OK},
    {"DigestDiffers", OldFile, [] { return WithDigest(Compressed(AcrossPieces()), 3); }, PATCH_E_DIGEST},
    {"StreamCutShort", OldFile, [] { return Cut(Compressed(AcrossPieces()), 2000); }, PATCH_E_UNPACK},
    {"StreamLongerThanClaimed", OldFile,
     [] {
       PackageParts p = Compressed(AcrossPieces());
       return Claiming(p, static_cast<uint32_t>(p.payload.size() - 1));
     },
     PATCH_E_UNPACK},
    {"StreamShorterThanClaimed", OldFile,
     [] {
       PackageParts p = Compressed(AcrossPieces());
       return Claiming(p, static_cast<uint32_t>(p.payload.size() + 1));
     },
     PATCH_E_UNPACK},
    {"HeadPastTheEnd", Nothing,
     [] {
       PackageParts p = Compressed({WholeFileEntry("a.txt", Pattern(kMiB, 6))});
       p.payload += std::string(299, 'x');
       return p;
     },
     PATCH_E_FORMAT},
    {"DataPastTheEnd", Nothing,
     [] {
       return Compressed({WholeFileEntry("a.txt", "a"), WithDataSize(WholeFileEntry("b.txt", "bb"), 3)});
     },
     PATCH_E_FORMAT},
    {"PathEscapes", Nothing,
     [] {
       return Compressed({WholeFileEntry("a.txt", "a"), WholeFileEntry("..\\b", "b")});
     },
     PATCH_E_FORMAT},
    {"BlocksPastTheData", OldFile,
     [] {
       return Compressed({WholeFileEntry("a.txt", "a"),
                          InPlaceEntry("data/big.bin", 100, {BlockSpec(0, "xy", 3)}, SomeDigest(), SomeDigest())});
     },
     PATCH_E_FORMAT},
    {"NameWindowsCannotCreate", Nothing,
     [] {
       return Compressed({WholeFileEntry("a.txt", "a"), WholeFileEntry("sub\\con.txt", "b")});
     },
     PATCH_E_OPEN},
    {"LinkOnTheWay",
     [](const TempDir& game) {
       // A directory beside the game directory, one for each run.
       static std::vector<std::unique_ptr<TempDir>> outside;
       outside.push_back(std::make_unique<TempDir>());
       ASSERT_TRUE(MakeSymlink(game.native() + "/linked", outside.back()->native()));
     },
     [] {
       return Compressed({WholeFileEntry("a.txt", "a"), WholeFileEntry("linked\\b.txt", "b")});
     },
     PATCH_E_OPEN},
    {"InPlaceTargetMissing", Nothing,
     [] {
       return Compressed({WholeFileEntry("a.txt", Pattern(kMiB + 1, 7)), InPlaceFor("gone.bin", "old", {{1, "N"}})});
     },
     PATCH_E_OPEN},
    {"InPlaceTargetOfOtherContent",
     [](const TempDir& game) { game.Write("data/big.bin", "not what the release built on"); },
     [] { return Compressed(AcrossPieces()); }, PATCH_E_UPDATE},
    {"InPlaceTargetMissingNoData", Nothing,
     [] { return Compressed({InPlaceEntry("gone.bin", 0, {}, SomeDigest(), SomeDigest())}); }, PATCH_E_OPEN},
    {"BlocksOnAWholeFileBefore", Nothing,
     [] {
       const std::string first = Pattern(kMiB + 10, 8);
       return Compressed({WholeFileEntry("w.bin", first), InPlaceFor("w.bin", first, {{kMiB, "patched"}})});
     },
     PATCH_OK},
    {"BlocksOnAWholeFileBeforeThatDiffer", Nothing,
     [] {
       EntrySpec second = InPlaceFor("w.bin", "other", {{1, "x"}});
       return Compressed({WholeFileEntry("a.txt", "a"), WholeFileEntry("w.bin", "first"), second});
     },
     PATCH_E_UPDATE},
    {"TwoStagesOnOneFile", OldFile,
     [] {
       const std::vector<BlockSpec> one = {{10, "one"}};
       const std::string after_one = Patched(kOld, one);
       return Compressed({InPlaceFor("data/big.bin", kOld, one), WholeFileEntry("x.txt", "x"),
                          InPlaceFor("data/big.bin", after_one, {{20, "two"}})});
     },
     PATCH_OK},
    {"ChainedRefusalBeforeAnotherOnDisk", OldFile,
     [] {
       return Compressed({WholeFileEntry("w.bin", "first"), InPlaceFor("w.bin", "other", {{1, "x"}}),
                          InPlaceFor("gone.bin", "old", {{1, "N"}})});
     },
     PATCH_E_UPDATE},
    {"TemporaryFileCannotBeMade", [](const TempDir& game) { game.MakeDir("a.txt.tmp"); },
     [] {
       return Compressed({WholeFileEntry("b.txt", Pattern(kMiB + 5, 9)), WholeFileEntry("a.txt", "a")});
     },
     PATCH_E_OPEN},
    {"SkipsOnly", Nothing,
     [] {
       return Compressed({SkipEntry("a", "data"), SkipEntry("b")});
     },
     PATCH_OK},
};

INSTANTIATE_TEST_SUITE_P(Table, TwoPasses, ::testing::ValuesIn(kSameRuns),
                         [](const ::testing::TestParamInfo<SameRunCase>& info) {
                           return std::string(info.param.name);
                         });

// Between the passes the package changes under the run: the piece that differs, and everything
// after it, never reaches a file; what came before is written as the first pass saw it, and a
// rerun of the sound package finishes the job as after a kill.
std::string* changing = nullptr;
std::string change_to;

void ChangePackage() { *changing = change_to; }

struct ChangeCase {
  const char* name;
  std::function<std::string(const std::string& package, const PackageParts& parts)> changed;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class BetweenThePasses : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(BetweenThePasses, ADifferenceStopsTheRunBeforeItIsWritten) {
  const std::string first = Pattern(kFirstSize, 10);
  const std::string second = Pattern(3 * kMiB, 11);
  PackageParts parts = Compressed({WholeFileEntry("first.bin", first), WholeFileEntry("second.bin", second)});
  parts.trailing = std::string(4096, '\0');  // room for a stream that compresses a little worse
  std::string package = EncodePackage(parts);
  const std::string sound = package;

  TempDir game;
  MakeGame(game);
  changing = &package;
  change_to = GetParam().changed(package, parts);
  ASSERT_EQ(change_to.size(), package.size());
  between_passes = ChangePackage;
  held_payload_limit = 0;
  const RunResult r = RunPackage(game.engine(), package);
  between_passes = nullptr;

  EXPECT_EQ(r.code, PATCH_E_UNPACK);
  EXPECT_EQ(r.stop_flag, 1);
  EXPECT_EQ(r.events, (std::vector<Reported>{Progress(5), Progress(10), Progress(20), Progress(60), Error(kTextUnpack),
                                             Progress(100)}));
  EXPECT_EQ(game.Read("first.bin"), first);
  EXPECT_FALSE(game.Exists("second.bin"));
  // What the temporary file holds is the sound data, up to a piece before the one that differs.
  const std::string partial = game.Exists("second.bin.tmp") ? game.Read("second.bin.tmp") : "";
  EXPECT_LT(partial.size(), second.size());
  EXPECT_EQ(partial, second.substr(0, partial.size()));

  const RunResult again = RunPackage(game.engine(), sound);
  held_payload_limit = kHeldPayloadLimit;
  EXPECT_EQ(again.code, PATCH_OK);
  EXPECT_EQ(game.Read("second.bin"), second);
  EXPECT_FALSE(game.Exists("second.bin.tmp"));
}

const ChangeCase kChanges[] = {
    // A resource rebuilt with one byte changed in the second file's third piece: a sound stream
    // that decodes, to other bytes.
    {"OtherStreamOfTheSameSize",
     [](const std::string& package, const PackageParts& parts) {
       PackageParts other = parts;
       const size_t at = 300 + kFirstSize + 300 + 2 * kMiB + 17;
       other.payload[at] = static_cast<char>(other.payload[at] ^ 1);
       std::string stored = Compress(other.payload);
       const size_t head = package.size() - parts.trailing.size() - Compress(parts.payload).size();
       std::string changed = package.substr(0, head) + stored;
       changed.resize(package.size(), '\0');
       return changed;
     }},
    // One byte of the stored stream flipped: its block no longer decodes.
    {"StoredByteFlipped",
     [](const std::string& package, const PackageParts& parts) {
       std::string changed = package;
       const size_t stream_end = package.size() - parts.trailing.size();
       changed[stream_end - 2000] = static_cast<char>(changed[stream_end - 2000] ^ 0x10);
       return changed;
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, BetweenThePasses, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
