// The block decoder on its own, block by block, against libbzip2 reading the same block as a
// one-block stream: blocks as libbzip2 and other compressors write them, the blocks it leaves to
// libbzip2, and the engine's way of having libbzip2 decode those.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "bzstream/block_decode.h"
#include "bzstream/one_block.h"
#include "bzstream/stream_marks.h"
#include "engine/libbzip2_block.h"
#include "tests/support/bzip2_streams.h"

namespace {

// What BlockDecode makes of the block: decoded, left to libbzip2 (a kind it does not read), or
// refused as damaged.
enum class Verdict { kDecoded, kLeftToLibbzip2, kDamaged };

struct Case {
  const char* name;
  std::function<std::string()> stream;  // a one-block stream
  Verdict verdict;
  bool sound;  // libbzip2 reads it to its end
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string& Text() {
  static const std::string s = TextLike(60000, 3);
  return s;
}

// Few enough symbols for libbzip2 to use fewer than the six tables a block may have.
const std::string& Short() {
  static const std::string s = TextLike(1000, 5);
  return s;
}

// The one-block stream of `data` at `level`, its block edited.
std::function<std::string()> Edited(const std::string& (*data)(), int level, BlockEdit edit) {
  return [=] { return EditBlock(Bzip2Stream(data(), level), edit); };
}

const Case kCases[] = {
    {"AsLibbzip2Writes", [] { return Bzip2Stream(Text(), 9); }, Verdict::kDecoded, true},
    {"NoiseAtLevel1", [] { return Bzip2Stream(Noise(90000, 4), 1); }, Verdict::kDecoded, true},
    // lbzip2's streams: a table no selector picks, its codes all 20 bits long, leaving almost
    // every code unused; more selectors than a block can use, which libbzip2 reads and drops.
    {"UnusedTableOfLongestCodes", Edited(Short, 9, {20, 0, false, false}), Verdict::kDecoded, true},
    {"SelectorsPastTheUsable", Edited(Text, 9, {0, 18003, false, false}), Verdict::kDecoded, true},
    {"MostSelectorsTheCountHolds", Edited(Text, 9, {0, 32767, false, false}), Verdict::kDecoded, true},
    {"BothAsLbzip2Writes", Edited(Short, 6, {20, 20000, false, false}), Verdict::kDecoded, true},
    // A code that leaves codes unused, read where its bits spell none: libbzip2 finds a fault.
    {"UnusedCodeRead", Edited(Short, 9, {20, 0, false, true}), Verdict::kDamaged, false},
    // Blocks libbzip2 reads in ways of its own.
    {"Randomised", [] { return RandomisedStream(Text(), 9); }, Verdict::kLeftToLibbzip2, true},
    {"OverSubscribedUnusedTable", Edited(Short, 9, {1, 0, false, false}), Verdict::kLeftToLibbzip2, true},
    {"OverSubscribedTableRead", Edited(Short, 9, {1, 0, false, true}), Verdict::kLeftToLibbzip2, false},
    {"RandomisedDamaged",
     [] {
       std::string s = RandomisedStream(Text(), 9);
       s[s.size() / 2] = static_cast<char>(s[s.size() / 2] ^ 0x10);
       return s;
     },
     Verdict::kLeftToLibbzip2, false},
};

class BlockDecodeTest : public ::testing::TestWithParam<Case> {};

// libbzip2's reading of the block, by BlockDecode or by Libbzip2Block where it leaves the block.
TEST_P(BlockDecodeTest, ReadsWhatLibbzip2Reads) {
  const Case& c = GetParam();
  const std::string stream = c.stream();
  ASSERT_GT(stream.size(), 4u);
  const auto* s = reinterpret_cast<const unsigned char*>(stream.data());
  const unsigned level = static_cast<unsigned>(stream[3] - '0');
  OneBlock block;
  ASSERT_TRUE(LocateOneBlock(s, stream.size(), &block));
  const uint64_t begin = kHeaderBits;
  const uint64_t end = begin + block.bit_count;
  const OneCallOutcome call = OneCall(stream, 1u << 24);
  ASSERT_EQ(call.rc == BZ_OK, c.sound) << "rc " << call.rc;

  BlockDecode decoder;
  const bool decoded = decoder.Decode(s, stream.size(), begin, end, level);
  EXPECT_EQ(decoded, c.verdict == Verdict::kDecoded);
  if (decoded) {
    std::string out(static_cast<size_t>(decoder.output_size()), '\0');
    EXPECT_TRUE(decoder.Write(reinterpret_cast<unsigned char*>(&out[0])));
    EXPECT_EQ(out, call.bytes);
  } else {
    EXPECT_EQ(decoder.left_to_libbzip2(), c.verdict == Verdict::kLeftToLibbzip2);
  }

  // libbzip2 on the block alone, in pieces of every size up to the whole.
  for (size_t room : {size_t{1} << 24, size_t{4096}, size_t{1}}) {
    SCOPED_TRACE(room);
    Libbzip2Block library;
    ASSERT_TRUE(library.Start(s, stream.size(), begin, end, level));
    std::string out;
    Libbzip2Block::Result r = Libbzip2Block::kFull;
    while (r == Libbzip2Block::kFull && out.size() <= call.bytes.size()) {
      std::string piece(room, '\0');
      size_t written = 0;
      r = library.Inflate(reinterpret_cast<unsigned char*>(&piece[0]), room, &written);
      out.append(piece, 0, written);
    }
    EXPECT_EQ(r == Libbzip2Block::kEnd, call.rc == BZ_OK);
    if (call.rc == BZ_OK) {
      EXPECT_EQ(out, call.bytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockDecodeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
