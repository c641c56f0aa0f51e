// The block encoder against libbzip2 compressing the same block: byte for byte the same
// one-block stream, on blocks whose rotations sort in every hard way, and the repeated strings
// it leaves to libbzip2.
#include "tools/bzip2/block_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>
#include <string>

#include "bzstream/bzip_arena.h"
#include "tools/bzip2/block_bytes.h"
#include "tools/bzip2/block_stream.h"

namespace {

struct Case {
  std::string name;
  std::function<std::string()> bytes;  // at most one block's worth
  Encoded expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Random(size_t size, uint32_t seed, int alphabet) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng() % static_cast<unsigned>(alphabet));
  return s;
}

// A unit of `period` different bytes repeated to `size` bytes: no runs, so the block is the
// bytes themselves, a string repeated exactly when `size` is a multiple of the period.
std::string Periodic(size_t period, size_t size) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::shuffle(all.begin(), all.end(), std::mt19937(static_cast<uint32_t>(period)));
  const std::string unit = all.substr(0, period);
  std::string s;
  while (s.size() < size) s += unit;
  s.resize(size);
  return s;
}

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"OneByte", [] { return std::string("x"); }, Encoded::kDone},
      {"TwoBytes", [] { return std::string("ba"); }, Encoded::kDone},
      // Runs of 255 (four bytes and a count each), and a shorter one last.
      {"AllOneByte", [] { return std::string(1000000, 'x'); }, Encoded::kDone},
      {"AllOneByteInWholeRuns", [] { return std::string(255 * 4000, 'x'); }, Encoded::kPeriodic},
      // Runs of 255 of byte 251 become five bytes 251 each: 899,980 equal bytes after the first stage.
      {"EqualBytesAfterRunLengths", [] { return std::string(255 * (899980 / 5), '\xfb'); }, Encoded::kPeriodic},
      {"EqualBytesAndOneMore", [] { return std::string(255 * (899975 / 5), '\xfb') + "a"; }, Encoded::kDone},
      // Rotations told apart only at their last byte, or nearly so.
      {"RunThenOneByte", [] { return std::string(3, 'a') + "b"; }, Encoded::kDone},
      {"ManyRunsThenOneByte", [] { return std::string(40000, 'a') + "b"; }, Encoded::kDone},
      {"AlternatingOddLength", [] { return Periodic(2, 700001); }, Encoded::kDone},
      {"RandomBytes", [] { return Random(700000, 1, 256); }, Encoded::kDone},
      {"RandomOfTwoBytes", [] { return Random(700000, 2, 2); }, Encoded::kDone},
      {"RandomOfFourBytes", [] { return Random(300000, 3, 4); }, Encoded::kDone},
      {"RandomWithRuns",
       [] {
         std::string s;
         std::mt19937 rng(4);
         while (s.size() < 600000) s.append(1 + rng() % 300, static_cast<char>(rng() % 3));
         return s;
       },
       Encoded::kDone},
      {"RepeatedHalves",
       [] {
         const std::string half = Random(300000, 5, 256);
         return half + half + "z";
       },
       Encoded::kDone},
      {"RepeatedRandomBlock",
       [] {
         const std::string unit = Random(1000, 6, 256);
         std::string s;
         for (int i = 0; i < 600; ++i) s += unit;
         return s;
       },
       Encoded::kPeriodic},
  };
  for (size_t period = 2; period <= 64; ++period) {
    // A string repeated, left to libbzip2; and cut short of its last whole unit, ours.
    cases.push_back({"Period" + std::to_string(period),
                     [period] { return Periodic(period, period * (12000 / period)); }, Encoded::kPeriodic});
    cases.push_back({"Period" + std::to_string(period) + "AndPart",
                     [period] { return Periodic(period, period * (12000 / period) + period - 1); }, Encoded::kDone});
  }
  return cases;
}

class BlockEncodeTest : public ::testing::TestWithParam<Case> {};

TEST_P(BlockEncodeTest, SameBlockAsLibbzip2) {
  const Case& c = GetParam();
  const std::string data = c.bytes();
  BlockBytes input;
  input.Append(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  BzipArena arena;
  CompressedBlock reference;
  ASSERT_TRUE(CompressBlockByLibbzip2(input, arena, reference));
  CompressedBlock ours;
  ASSERT_EQ(EncodeBlock(input, arena, ours), c.expected);
  if (c.expected == Encoded::kDone) {
    EXPECT_TRUE(ours.stream == reference.stream);
    EXPECT_EQ(ours.bit_count, reference.bit_count);
    EXPECT_EQ(ours.crc, reference.crc);
  }
  // A block left to libbzip2 is compressed by it.
  if (c.expected == Encoded::kPeriodic) {
    CompressedBlock either;
    ASSERT_TRUE(CompressBlock(input, arena, either));
    EXPECT_TRUE(either.stream == reference.stream);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockEncodeTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
