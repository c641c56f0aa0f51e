// The parallel payload decoder against the one libbzip2 call: the same outcome, length and bytes
// for sound, damaged and unusual streams; sound streams of several blocks decoded in parallel.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bzstream/bit_writer.h"
#include "bzstream/magic_scan.h"
#include "bzstream/stream_marks.h"
#include "engine/md5.h"
#include "engine/parallel_unpack.h"
#include "engine/payload_unpack.h"
#include "tests/support/bzip2_streams.h"

namespace {

enum class Parallel { kAccepts, kDeclines, kEither };

struct Case {
  const char* name;
  std::function<std::string()> stream;
  // The buffer's size from the data's: exact, or off by some bytes.
  int capacity_change;
  Parallel parallel;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Cut(std::string s, size_t bytes) { return s.substr(0, s.size() - bytes); }

std::string FlipBit(std::string s, uint64_t bit) {
  s[bit / 8] = static_cast<char>(s[bit / 8] ^ (0x80 >> (bit % 8)));
  return s;
}

// The stream's markers after the header, in order, as the decoder finds them.
std::vector<MagicAt> Markers(const std::string& s) {
  std::vector<MagicAt> found;
  const auto* d = reinterpret_cast<const unsigned char*>(s.data());
  for (MagicAt m = FindMagic(d, s.size(), kHeaderBits); m.kind != MagicKind::kNone;
       m = FindMagic(d, s.size(), m.bit + 1))
    found.push_back(m);
  return found;
}

// 48 bits of `marker` written over the stream from `bit` on.
std::string Plant(std::string s, uint64_t bit, uint64_t marker) {
  for (int i = 0; i < kMagicBits; ++i) {
    const uint64_t at = bit + static_cast<uint64_t>(i);
    const bool one = (marker >> (kMagicBits - 1 - i)) & 1;
    auto& byte = reinterpret_cast<unsigned char&>(s[at / 8]);
    const unsigned char mask = static_cast<unsigned char>(0x80 >> (at % 8));
    byte = static_cast<unsigned char>(one ? byte | mask : byte & ~mask);
  }
  return s;
}

std::vector<std::string> Pieces(size_t count, uint32_t seed) {
  std::vector<std::string> pieces;
  for (size_t i = 0; i < count; ++i)
    pieces.push_back(i % 3 == 0 ? Noise(100 + i * 37 % 2000, seed + static_cast<uint32_t>(i))
                                : TextLike(50 + i * 91 % 5000, seed + static_cast<uint32_t>(i)));
  return pieces;
}

std::string Joined(const std::vector<std::string>& pieces, int level) { return JoinedBlocks(pieces, level); }

std::vector<std::string> RepeatedStrings() {
  std::vector<std::string> pieces = {"a", "aa", "aaa", "ab", "abab", "aab"};
  for (const char* unit : {"ab", "abc", "xyzzy", "q\0q"}) {
    std::string piece;
    while (piece.size() < 20000) piece += unit;
    pieces.push_back(piece);
  }
  return pieces;
}

// The data each stream stands for is what the one call makes of it with room to spare.
std::string Decoded(const std::string& stream) {
  for (unsigned room = 1u << 20;; room *= 4) {
    OneCallOutcome o = OneCall(stream, room);
    if (o.rc != BZ_OUTBUFF_FULL || room >= (1u << 30)) return o.bytes;
  }
}

const std::string& Text() {
  static const std::string s = TextLike(1500000, 7);
  return s;
}

const std::string& TinyBlocks() {
  static const std::string s = Joined(Pieces(200, 11), 5);
  return s;
}

const std::string& Level(int level) {
  static std::string streams[10];
  if (streams[level].empty()) streams[level] = Bzip2Stream(Text(), level);
  return streams[level];
}

// A one-block stream of few enough symbols for libbzip2 to use fewer than six tables.
std::string Small(uint32_t seed) { return Bzip2Stream(TextLike(1000, seed), 9); }

// The block of a one-block stream between blocks of libbzip2's, at level 9.
std::string Among(const std::string& one_block) {
  return JoinOneBlockStreams({Bzip2Stream(TextLike(70000, 21), 9), one_block, Bzip2Stream(Noise(5000, 22), 9),
                              Bzip2Stream(TextLike(3000, 23), 9)},
                             9);
}

const Case kCases[] = {
    {"Level1", [] { return Level(1); }, 0, Parallel::kAccepts},
    {"Level2", [] { return Level(2); }, 0, Parallel::kAccepts},
    {"Level3", [] { return Level(3); }, 0, Parallel::kAccepts},
    {"Level5", [] { return Level(5); }, 0, Parallel::kAccepts},
    {"Level7", [] { return Level(7); }, 0, Parallel::kAccepts},
    {"Level9", [] { return Level(9); }, 0, Parallel::kAccepts},
    {"NoiseLevel1", [] { return Bzip2Stream(Noise(350000, 3), 1); }, 0, Parallel::kAccepts},
    {"OneBlock", [] { return Bzip2Stream(TextLike(5000, 1), 9); }, 0, Parallel::kAccepts},
    {"TinyBlocks", [] { return TinyBlocks(); }, 0, Parallel::kAccepts},
    // A repeated string sorts into equal rotations: its symbols lead round a cycle shorter than
    // the block, which the one call follows again and again.
    {"RepeatedStrings", [] { return Joined(RepeatedStrings(), 9); }, 0, Parallel::kAccepts},
    // A block of long runs decodes to far more than a block may hold before its place is known.
    {"RunsBlockBetweenOthers",
     [] {
       return Joined({TextLike(300000, 2), Runs(14000000, 5, 3000), TextLike(200000, 4)}, 9);
     },
     0, Parallel::kAccepts},
    {"RunsFirst",
     [] {
       return Joined({Runs(9000000, 6, 3000), TextLike(1000, 4)}, 9);
     },
     0, Parallel::kAccepts},
    {"BufferOneByteShort", [] { return Level(1); }, -1, Parallel::kDeclines},
    {"BufferOneByteLong", [] { return Level(1); }, 1, Parallel::kDeclines},
    {"BufferShortByARunsBlock",
     [] {
       return Joined({TextLike(3000, 2), Runs(9000000, 6, 3000)}, 9);
     },
     -1, Parallel::kDeclines},
    {"TrailingBytes", [] { return Level(1) + "trailing bytes"; }, 0, Parallel::kAccepts},
    {"TrailingMarker", [] { return Level(1) + "\x31\x41\x59\x26\x53\x59 and more"; }, 0, Parallel::kAccepts},
    {"TwoStreams", [] { return Level(1) + Level(2); }, 0, Parallel::kAccepts},
    {"CutOneByte", [] { return Cut(Level(1), 1); }, 0, Parallel::kDeclines},
    {"CutIntoEndMarker", [] { return Cut(Level(1), 8); }, 0, Parallel::kDeclines},
    {"CutHalf", [] { return Level(1).substr(0, Level(1).size() / 2); }, 0, Parallel::kDeclines},
    {"HeaderLevelZero", [] { return "BZh0" + Level(1).substr(4); }, 0, Parallel::kDeclines},
    {"HeaderNotBzh", [] { return "BZx1" + Level(1).substr(4); }, 0, Parallel::kDeclines},
    // Blocks of up to 900k symbols under a header that allows 100k: libbzip2 refuses them.
    {"BlockOverLevel", [] { return "BZh1" + Level(9).substr(4); }, 0, Parallel::kDeclines},
    {"SmallBlocksUnderLowerLevel", [] { return "BZh1" + TinyBlocks().substr(4); }, 0, Parallel::kAccepts},
    {"FlippedBitInSecondBlock", [] { return FlipBit(Level(1), Markers(Level(1))[1].bit + 2000); }, 0,
     Parallel::kDeclines},
    {"FlippedBlockCrc", [] { return FlipBit(TinyBlocks(), Markers(TinyBlocks())[7].bit + 60); }, 0,
     Parallel::kDeclines},
    {"FlippedCombinedCrc", [] { return FlipBit(Level(1), Markers(Level(1)).back().bit + 70); }, 0, Parallel::kDeclines},
    // Marked randomised, a block too short for the marking to change a byte: libbzip2 reads it
    // on a worker, as the one call does.
    {"RandomisedBlock", [] { return FlipBit(TinyBlocks(), Markers(TinyBlocks())[3].bit + 80); }, 0, Parallel::kAccepts},
    // Blocks as other compressors write them, among blocks of libbzip2's: lbzip2's unused table
    // of 20-bit codes and selectors past those a block can use, decoded by the block decoder;
    // randomised blocks and codes over-subscribed, by libbzip2 on a worker.
    {"UnusedTableAndSelectorsPastTheUsable",
     [] {
       return Among(EditBlock(Small(1), {20, 20000, false, false}));
     },
     0, Parallel::kAccepts},
    {"RandomisedBlockItChanges", [] { return Among(RandomisedStream(TextLike(30000, 8), 9)); }, 0, Parallel::kAccepts},
    {"OverSubscribedUnusedTable",
     [] {
       return Among(EditBlock(Small(2), {1, 0, false, false}));
     },
     0, Parallel::kAccepts},
    {"OverSubscribedTableRead",
     [] {
       return Among(EditBlock(Small(3), {1, 0, false, true}));
     },
     0, Parallel::kDeclines},
    // Decoded by libbzip2 to more than a block may hold before its place is known.
    {"RunsBlockLeftToLibbzip2", [] { return Among(RandomisedStream(Runs(9000000, 9, 3000), 9)); }, 0,
     Parallel::kAccepts},
    {"BlockMarkerPlantedInBlock", [] { return Plant(Level(1), Markers(Level(1))[2].bit + 5000, kBlockMagic); }, 0,
     Parallel::kDeclines},
    {"EndMarkerPlantedInBlock", [] { return Plant(Level(1), Markers(Level(1))[2].bit + 777, kEndMagic); }, 0,
     Parallel::kDeclines},
    {"EndMarkerOverBlockMarker", [] { return Plant(TinyBlocks(), Markers(TinyBlocks())[100].bit, kEndMagic); }, 0,
     Parallel::kDeclines},
    {"BlockRemoved",
     [] {
       const std::string s = TinyBlocks();
       const std::vector<MagicAt> m = Markers(s);
       BitWriter w;
       w.AppendFrom(reinterpret_cast<const unsigned char*>(s.data()), 0, m[10].bit);
       w.AppendFrom(reinterpret_cast<const unsigned char*>(s.data()), m[11].bit, s.size() * 8 - m[11].bit);
       w.Pad();
       return std::string(reinterpret_cast<const char*>(w.data()), w.complete_bytes());
     },
     0, Parallel::kDeclines},
    {"EmptyStream", [] { return Bzip2Stream("", 9); }, 0, Parallel::kDeclines},
};

class ParallelUnpackTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParallelUnpackTest, OutcomeIsTheOneCalls) {
  const Case& c = GetParam();
  const std::string stream = c.stream();
  ASSERT_FALSE(stream.empty());
  const std::string data = Decoded(stream);
  const long long capacity = static_cast<long long>(data.size()) + c.capacity_change;
  ASSERT_GE(capacity, 0);
  const OneCallOutcome call = OneCall(stream, static_cast<unsigned>(capacity));
  const bool call_ok = call.rc == BZ_OK && call.length == capacity;
  const auto* in = reinterpret_cast<const unsigned char*>(stream.data());
  const auto size = static_cast<uint32_t>(stream.size());

  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    std::string out(static_cast<size_t>(capacity) + 1, '\x5a');
    auto* dest = reinterpret_cast<unsigned char*>(&out[0]);
    Digest digest;
    const bool accepted = ParallelUnpack(in, size, dest, static_cast<uint32_t>(capacity), threads, &digest);
    if (accepted) {
      ASSERT_TRUE(call_ok) << "accepted what the one call refuses: rc " << call.rc << ", length " << call.length;
      EXPECT_TRUE(out.compare(0, static_cast<size_t>(capacity), call.bytes) == 0);
      EXPECT_EQ(digest, Md5Digest(call.bytes.data(), static_cast<uint32_t>(call.bytes.size())));
    }
    EXPECT_EQ(out.back(), '\x5a') << "wrote past the buffer";
    if (c.parallel == Parallel::kAccepts) {
      EXPECT_TRUE(accepted);
    } else if (c.parallel == Parallel::kDeclines) {
      EXPECT_FALSE(accepted);
    }

    // The engine's way: parallel where it can, the one call where not; the call's verdict either way.
    std::string engine_out(static_cast<size_t>(capacity) + 1, '\0');
    const bool ok = UnpackPayload(in, size, reinterpret_cast<unsigned char*>(&engine_out[0]),
                                  static_cast<uint32_t>(capacity), threads, &digest);
    EXPECT_EQ(ok, call_ok);
    if (ok) {
      EXPECT_TRUE(engine_out.compare(0, static_cast<size_t>(capacity), call.bytes) == 0);
    }
  }
}

// Block by block: a prefix of libbzip2's sequential output, complete exactly where the one call
// accepts the stream for a buffer of what was handed out. A sound stream is decoded to its end,
// but for a block too long to hand out whole unless `long_blocks` holds such blocks whole.
void ExpectHandedOutIsSequentialOutput(const Case& c, bool long_blocks) {
  const std::string stream = c.stream();
  const SequentialOutcome seq = SequentialDecode(stream, size_t{1} << 30);
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    ParallelDecoder decoder(reinterpret_cast<const unsigned char*>(stream.data()), static_cast<uint32_t>(stream.size()),
                            threads, long_blocks);
    std::string pieces;
    const unsigned char* piece = nullptr;
    size_t size = 0;
    while (decoder.Next(&piece, &size)) pieces.append(reinterpret_cast<const char*>(piece), size);
    ASSERT_LE(pieces.size(), seq.bytes.size());
    EXPECT_TRUE(seq.bytes.compare(0, pieces.size(), pieces) == 0);
    EXPECT_EQ(decoder.delivered(), pieces.size());
    if (decoder.complete()) {
      EXPECT_EQ(seq.rc, BZ_STREAM_END);
      EXPECT_EQ(seq.bytes.size(), pieces.size());
      EXPECT_EQ(seq.read, decoder.end_byte());
    }
    if (c.parallel == Parallel::kAccepts && c.capacity_change == 0) {
      EXPECT_EQ(decoder.complete(), long_blocks || std::string(c.name).find("Runs") != 0);
    }
  }
}

TEST_P(ParallelUnpackTest, BlocksHandedOutAreTheSequentialOutput) {
  ExpectHandedOutIsSequentialOutput(GetParam(), false);
}

TEST_P(ParallelUnpackTest, LongBlocksHeldWholeAreTheSequentialOutput) {
  ExpectHandedOutIsSequentialOutput(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Streams, ParallelUnpackTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every marker at every bit position, overlapping ones too, and none past the end.
struct ScanCase {
  const char* name;
  std::vector<uint64_t> block_at;  // bit positions where a block marker is written over zeros
  std::vector<uint64_t> end_at;
  size_t bytes;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class FindMagicTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(FindMagicTest, FindsEachMarkerOnce) {
  const ScanCase& c = GetParam();
  std::string s(c.bytes, '\0');
  for (uint64_t at : c.block_at) s = Plant(s, at, kBlockMagic);
  for (uint64_t at : c.end_at) s = Plant(s, at, kEndMagic);
  std::vector<uint64_t> blocks;
  std::vector<uint64_t> ends;
  const auto* d = reinterpret_cast<const unsigned char*>(s.data());
  for (MagicAt m = FindMagic(d, s.size(), 0); m.kind != MagicKind::kNone; m = FindMagic(d, s.size(), m.bit + 1))
    (m.kind == MagicKind::kBlock ? blocks : ends).push_back(m.bit);
  EXPECT_EQ(blocks, c.block_at);
  EXPECT_EQ(ends, c.end_at);
}

const ScanCase kScanCases[] = {
    {"EveryShift", {0, 57, 114, 171, 228, 285, 342, 399}, {}, 64},
    {"BothKinds", {3, 200}, {100, 301}, 64},
    {"AtTheVeryEnd", {8 * 64 - 48}, {}, 64},
    {"EndMarkerAtTheEnd", {}, {8 * 10 - 48 - 1}, 10},
    {"TooShort", {}, {}, 5},
    {"BackToBack", {32, 80, 128}, {176}, 40},
};

INSTANTIATE_TEST_SUITE_P(Scans, FindMagicTest, ::testing::ValuesIn(kScanCases),
                         [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

}  // namespace
