// The in-place blocks of the build: differing ranges, the merge rule, the tail, and that the
// blocks written over the old content give the new one.
#include <gtest/gtest.h>

#include <random>

#include "tools/packager/block_diff.h"

namespace {

struct DiffCase {
  const char* name;
  std::string before;
  std::string after;
  std::vector<DiffBlock> blocks;
  uint64_t gap = kBlockHeadSize;
};

void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

// `size` bytes of 'a' with the bytes at `positions` set to 'B'.
std::string Marked(size_t size, std::vector<size_t> positions) {
  std::string s(size, 'a');
  for (size_t p : positions) s[p] = 'B';
  return s;
}

const DiffCase kCases[] = {
    {"Identical", "abcdef", "abcdef", {}},
    {"BothEmpty", "", "", {}},
    {"OneByte", "abcdef", "abXdef", {{2, 3}}},
    {"FirstAndLastByte", Marked(40, {}), Marked(40, {0, 39}), {{0, 1}, {39, 40}}},
    // Seven unchanged bytes between two changes cost less than a second 8-byte head.
    {"GapOfSevenMerges", Marked(40, {}), Marked(40, {10, 18}), {{10, 19}}},
    {"GapOfEightSplits", Marked(40, {}), Marked(40, {10, 19}), {{10, 11}, {19, 20}}},
    {"RunOfChanges", Marked(40, {}), Marked(40, {5, 6, 7, 8}), {{5, 9}}},
    {"GrownOnly", "abc", "abcdef", {{3, 6}}},
    {"GrownFromEmpty", "", "xyz", {{0, 3}}},
    {"ChangeNearTailMerges", Marked(20, {}), Marked(20, {15}) + "tail", {{15, 24}}},
    {"ChangeFarFromTailSplits", Marked(30, {}), Marked(30, {5}) + "tail", {{5, 6}, {30, 34}}},
    {"ScatteredOverWords", Marked(100, {}), Marked(100, {3, 31, 32, 64, 99}), {{3, 4}, {31, 33}, {64, 65}, {99, 100}}},
    // Wider gaps merge what the smallest raw data keeps apart, up to the gap less one.
    {"GapOfEightMergesAtSixteen", Marked(40, {}), Marked(40, {10, 19}), {{10, 20}}, 16},
    {"GapOfFifteenMergesAtSixteen", Marked(40, {}), Marked(40, {10, 26}), {{10, 27}}, 16},
    {"GapOfSixteenSplitsAtSixteen", Marked(40, {}), Marked(40, {10, 27}), {{10, 11}, {27, 28}}, 16},
    {"TailJoinsAtAWideGap", Marked(300, {}), Marked(300, {50}) + "tail", {{50, 304}}, 256},
};

class DiffTable : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffTable, GivesTheExpectedBlocks) {
  const DiffCase& c = GetParam();
  EXPECT_EQ(DiffContents(c.before, c.after, c.gap), c.blocks);
}

INSTANTIATE_TEST_SUITE_P(Contents, DiffTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DiffCase>& info) { return info.param.name; });

// The blocks written over `before` the way the installer writes them.
std::string ApplyBlocks(std::string file, const std::string& after, const std::vector<DiffBlock>& blocks) {
  for (const DiffBlock& b : blocks) {
    if (file.size() < b.end) file.resize(b.end);
    file.replace(b.begin, b.end - b.begin, after.substr(b.begin, b.end - b.begin));
  }
  return file;
}

// Random edits of every kind and size, against a plain byte-by-byte reference: the word and
// span steps of the scan must find every change wherever it lies, at every merge gap. A wider
// gap only joins the blocks of the gap before (the entry's weighing takes the same count of
// blocks for the same blocks).
TEST(DiffRandom, BlocksRebuildTheNewContentAndFollowTheMergeRule) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string before(random() % 20000, '\0');
    for (char& c : before) c = static_cast<char>(random() % 4);
    std::string after = before + std::string(random() % 3 == 0 ? random() % 50 : 0, 'T');
    for (int edits = random() % 20; edits > 0; --edits) {
      if (after.empty()) break;
      size_t at = random() % after.size(), run = 1 + random() % 12;
      for (size_t i = at; i < at + run && i < after.size(); ++i) after[i] = static_cast<char>(after[i] ^ 0x40);
    }
    std::vector<DiffBlock> narrower;
    for (uint64_t gap : kMergeGaps) {
      std::vector<DiffBlock> blocks = DiffContents(before, after, gap);
      ASSERT_EQ(ApplyBlocks(before, after, blocks), after) << "round " << round << " gap " << gap;
      uint64_t end = 0;
      for (size_t i = 0; i < blocks.size(); ++i) {
        // Blocks start and end at changed bytes, and are at least the gap apart.
        ASSERT_LT(blocks[i].begin, blocks[i].end);
        if (i > 0) {
          ASSERT_GE(blocks[i].begin - end, gap) << "round " << round;
        }
        for (uint64_t at : {blocks[i].begin, blocks[i].end - 1})
          ASSERT_TRUE(at >= before.size() || before[at] != after[at]) << "round " << round;
        end = blocks[i].end;
      }
      ASSERT_LE(end, after.size());
      if (gap != kMergeGaps[0]) {
        // Each block is a run of whole blocks of the narrower gap.
        size_t j = 0;
        for (const DiffBlock& b : blocks) {
          ASSERT_LT(j, narrower.size());
          ASSERT_EQ(narrower[j].begin, b.begin) << "round " << round << " gap " << gap;
          while (j < narrower.size() && narrower[j].end < b.end) ++j;
          ASSERT_LT(j, narrower.size());
          ASSERT_EQ(narrower[j].end, b.end) << "round " << round << " gap " << gap;
          ++j;
        }
        ASSERT_EQ(j, narrower.size());
      }
      narrower = blocks;
    }
  }
}

TEST(BlockMerger, TotalsCountEachBlockWithItsHead) {
  BlockMerger merger;
  ASSERT_TRUE(merger.Add(0, 4));
  ASSERT_TRUE(merger.Add(6, 10));  // merged: 0..10
  ASSERT_TRUE(merger.Add(100, 101));
  ASSERT_TRUE(merger.Finish());
  EXPECT_EQ(merger.totals().blocks, 2u);
  EXPECT_EQ(merger.totals().changed_bytes, 11u);
  EXPECT_EQ(merger.totals().data_size, 8u + 10u + 8u + 1u);
}

// Ranges past 2 GiB - 1, where the installer cannot seek: no block starts beyond it, and no
// skip is larger.
struct FarCase {
  const char* name;
  std::vector<DiffBlock> ranges;  // differing ranges, in order
  std::vector<DiffBlock> blocks;
};

void PrintTo(const FarCase& c, std::ostream* os) { *os << c.name; }

constexpr uint64_t kLimit = kMaxBlockStart;
constexpr uint64_t kGiB = 1ull << 30;

class FarTable : public ::testing::TestWithParam<FarCase> {};

TEST_P(FarTable, EveryBlockStartsWhereTheInstallerCanSeek) {
  const FarCase& c = GetParam();
  std::vector<DiffBlock> blocks;
  BlockMerger merger([&blocks](const DiffBlock& b) {
    blocks.push_back(b);
    return true;
  });
  for (const DiffBlock& r : c.ranges) ASSERT_TRUE(merger.Add(r.begin, r.end));
  ASSERT_TRUE(merger.Finish());
  EXPECT_EQ(blocks, c.blocks);
  uint64_t position = 0;
  for (const DiffBlock& b : blocks) {
    EXPECT_LE(b.begin, kLimit);
    EXPECT_LE(b.begin - position, kLimit);
    position = b.end;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, FarTable,
    ::testing::Values(
        FarCase{"AllBelow", {{10, 11}, {kLimit - 100, kLimit}}, {{10, 11}, {kLimit - 100, kLimit}}},
        FarCase{"OneAt2Point5GiB", {{5 * kGiB / 2, 5 * kGiB / 2 + 3}}, {{kLimit, 5 * kGiB / 2 + 3}}},
        FarCase{"OneBelowOneBeyond",
                {{kGiB, kGiB + 1}, {3 * kGiB, 3 * kGiB + 1}},
                {{kGiB, kGiB + 1}, {kLimit, 3 * kGiB + 1}}},
        FarCase{"TwoBeyondJoin", {{3 * kGiB, 3 * kGiB + 1}, {4 * kGiB - 2, 4 * kGiB - 1}}, {{kLimit, 4 * kGiB - 1}}},
        FarCase{"CrossingBlockTakesTheRest",
                {{kLimit - 1, kLimit + 5}, {3 * kGiB, 3 * kGiB + 1}},
                {{kLimit - 1, 3 * kGiB + 1}}},
        FarCase{"CloseBelowJoins", {{kLimit - 4, kLimit - 3}, {3 * kGiB, 3 * kGiB + 1}}, {{kLimit - 4, 3 * kGiB + 1}}},
        FarCase{"AtTheLimitItself", {{kLimit, kLimit + 1}}, {{kLimit, kLimit + 1}}},
        FarCase{"GrowthBeyond", {{4 * kGiB - 10, 4 * kGiB - 1}}, {{kLimit, 4 * kGiB - 1}}}),
    [](const ::testing::TestParamInfo<FarCase>& info) { return std::string(info.param.name); });

TEST(BlockMerger, AFalseSinkStopsTheDiff) {
  int taken = 0;
  BlockMerger merger([&taken](const DiffBlock&) { return ++taken < 1; });
  ASSERT_TRUE(merger.Add(0, 1));
  EXPECT_FALSE(merger.Add(20, 21));
  EXPECT_EQ(taken, 1);
}

}  // namespace
