// The compressed cost of a candidate entry's data: exact for small data however it is fed,
// bounded reads and a close estimate for large data.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <random>
#include <string>
#include <vector>

#include "tools/packager/compressed_cost.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Words drawn from a small vocabulary: compressible, and alike everywhere.
Bytes Words(size_t size, unsigned seed) {
  static const char* const kWords[] = {"lump ", "map01 ", "sector ", "thing ", "linedef ", "vertex ", "blockmap "};
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < size) {
    const char* w = kWords[random() % 7];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(size);
  return out;
}

Bytes Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (unsigned char& c : out) c = static_cast<unsigned char>(random());
  return out;
}

uint64_t Bzip2Size(const Bytes& data) {
  std::vector<char> out(data.size() + data.size() / 100 + 601);
  unsigned int size = static_cast<unsigned int>(out.size());
  Bytes copy = data;
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, reinterpret_cast<char*>(copy.data()),
                                     static_cast<unsigned int>(copy.size()), 9, 0, 0),
            BZ_OK);
  return size;
}

// The data fed as parts of random sizes, each standing for the file where it lies; returns the
// cost and counts the bytes read.
uint64_t FedInParts(const Bytes& data, unsigned seed, uint64_t* read) {
  std::mt19937 random(seed);
  CompressedCost cost(data.size(), data.size());
  for (size_t at = 0; at < data.size();) {
    size_t n = std::min<size_t>(data.size() - at, 1 + random() % 70000);
    EXPECT_TRUE(cost.Add(at, n, [&](uint64_t from, unsigned char* to, size_t count) {
      EXPECT_LE(from + count, n);
      std::copy(data.begin() + at + from, data.begin() + at + from + count, to);
      *read += count;
      return true;
    }));
    at += n;
  }
  return cost.Cost();
}

struct CostCase {
  const char* name;
  Bytes data;
};

void PrintTo(const CostCase& c, std::ostream* os) { *os << c.name; }

constexpr uint64_t kTrial = CompressedCost::kTrialBytes;

const CostCase kSmall[] = {
    {"Empty", {}},
    {"OneByte", {7}},
    {"Words", Words(100000, 1)},
    {"Noise", Noise(100000, 2)},
    {"ExactlyTheTrial", Words(kTrial, 3)},
};

class SmallCost : public ::testing::TestWithParam<CostCase> {};

// Every byte is compressed, in order, however the parts fall.
TEST_P(SmallCost, IsTheCompressedSizeOfAllTheData) {
  const Bytes& data = GetParam().data;
  uint64_t read = 0;
  const uint64_t expected = data.empty() ? 0 : Bzip2Size(data);
  EXPECT_EQ(FedInParts(data, 1, &read), expected);
  EXPECT_EQ(FedInParts(data, 2, &read), expected);
  EXPECT_EQ(read, 2 * data.size());
}

INSTANTIATE_TEST_SUITE_P(Data, SmallCost, ::testing::ValuesIn(kSmall),
                         [](const ::testing::TestParamInfo<CostCase>& info) { return info.param.name; });

const CostCase kLarge[] = {
    {"Words", Words(6 << 20, 4)},
    {"Noise", Noise(3 << 20, 5)},
    {"JustOverTheTrial", Words(kTrial + 1, 6)},
};

class LargeCost : public ::testing::TestWithParam<CostCase> {};

// A sample of about the trial's size is read, whatever the size, the same whichever way the
// parts fall, and its scaled cost is close to the real one for data alike throughout.
TEST_P(LargeCost, ReadsASampleAndEstimatesCloseToTheRealSize) {
  const Bytes& data = GetParam().data;
  uint64_t read_one = 0, read_two = 0;
  const uint64_t one = FedInParts(data, 1, &read_one), two = FedInParts(data, 2, &read_two);
  EXPECT_EQ(one, two);
  EXPECT_EQ(read_one, read_two);
  EXPECT_LE(read_one, kTrial);
  EXPECT_GE(read_one, kTrial * 7 / 8);
  const double real = static_cast<double>(Bzip2Size(data));
  EXPECT_NEAR(static_cast<double>(one) / real, 1.0, 0.1) << one << " estimated, " << real << " real";
}

INSTANTIATE_TEST_SUITE_P(Data, LargeCost, ::testing::ValuesIn(kLarge),
                         [](const ::testing::TestParamInfo<CostCase>& info) { return info.param.name; });

// Sparse data, as in-place blocks are: parts far apart in a large file. The pieces start at
// the same file positions whatever the data, and about the trial's size is still read.
TEST(CompressedCost, SparseDataIsSampledByAboutTheTrialSize) {
  const uint64_t file_size = 64 << 20;
  const Bytes part = Words(3000, 7);
  const uint64_t parts = 1000, spacing = file_size / parts;
  CompressedCost cost(parts * part.size(), file_size);
  uint64_t read = 0;
  for (uint64_t p = 0; p < parts; ++p)
    ASSERT_TRUE(cost.Add(p * spacing, part.size(), [&](uint64_t from, unsigned char* to, size_t n) {
      std::copy(part.begin() + from, part.begin() + from + n, to);
      read += n;
      return true;
    }));
  EXPECT_LE(read, kTrial);
  EXPECT_GE(read, kTrial * 7 / 8);
  EXPECT_GT(cost.Cost(), 0u);
}

// The exact cost: every byte compressed, in pieces of any size, on one thread or several with
// the same figure; past a budget, a figure over it (on one thread, soon after the output passes
// it; threads hold blocks in flight that are only counted as they are joined).
struct StreamedCase {
  const char* name;
  Bytes data;
  unsigned jobs;
};

void PrintTo(const StreamedCase& c, std::ostream* os) { *os << c.name; }

const StreamedCase kStreamed[] = {
    {"WordsOneThread", Words(1 << 20, 8), 1},
    {"WordsThreeThreads", Words(1 << 20, 8), 3},
    {"NoiseOneThread", Noise(1 << 20, 9), 1},
    {"NoiseThreeThreads", Noise(1 << 20, 9), 3},
};

class StreamedCostTest : public ::testing::TestWithParam<StreamedCase> {};

uint64_t Streamed(const Bytes& data, unsigned jobs, uint64_t budget, uint64_t* fed) {
  StreamedCost cost(budget, jobs);
  std::mt19937 random(jobs);
  *fed = 0;
  for (size_t at = 0; at < data.size();) {
    size_t n = std::min<size_t>(data.size() - at, 1 + random() % 100000);
    bool more = cost.Add(data.data() + at, n);
    at += n;
    *fed = at;
    if (!more) break;
  }
  return cost.Finish();
}

TEST_P(StreamedCostTest, IsTheCompressedSizeOrStopsPastTheBudget) {
  const StreamedCase& c = GetParam();
  uint64_t fed = 0;
  const uint64_t exact = Streamed(c.data, c.jobs, StreamedCost::kNoBudget, &fed);
  EXPECT_EQ(exact, Bzip2Size(c.data));
  EXPECT_EQ(fed, c.data.size());
  const uint64_t over = Streamed(c.data, c.jobs, exact / 4, &fed);
  EXPECT_GT(over, exact / 4);
  if (c.jobs == 1) {
    EXPECT_LT(fed, c.data.size());
  }
  EXPECT_EQ(Streamed(c.data, c.jobs, exact, &fed), exact);  // a budget met exactly is not passed
}

INSTANTIATE_TEST_SUITE_P(Data, StreamedCostTest, ::testing::ValuesIn(kStreamed),
                         [](const ::testing::TestParamInfo<StreamedCase>& info) { return info.param.name; });

TEST(CompressedCost, AFailedReadIsReported) {
  CompressedCost cost(10, 10);
  EXPECT_FALSE(cost.Add(0, 10, [](uint64_t, unsigned char*, size_t) { return false; }));
}

}  // namespace
