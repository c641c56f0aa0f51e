// Fuzz target: the block decoder on its own, held to libbzip2 reading the same block as a
// one-block stream, and the engine's way of having libbzip2 decode the blocks it leaves.
//
// Input: byte 0 gives the level (low 4 bits, mod 9, plus 1) and how many of the last byte's low
// bits are not the block's (bits 4 to 6); the rest is the block after its marker: its CRC, the
// randomised flag, the origin and on. The harness writes the stream "BZh" and the level, the
// block marker, those bits, the end marker and the block's CRC as the combined one, so that
// every input is a one-block stream whose block ends right before the end marker.
//
// Promises: when BlockDecode decodes the block, libbzip2 writes the same bytes and ends the
// stream soundly exactly when their CRC is right; when it refuses a block it does not leave to
// libbzip2, libbzip2 refuses the stream too; Libbzip2Block ends the block exactly where libbzip2
// ends the stream, with its bytes.
#include <bzlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bzstream/bit_writer.h"
#include "bzstream/block_decode.h"
#include "bzstream/one_block.h"
#include "bzstream/stream_marks.h"
#include "engine/libbzip2_block.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/support/bzip2_streams.h"

namespace {

// More than any block decodes to (900k symbols of runs of up to 255 + 4 bytes).
constexpr size_t kMostOutput = 48u << 20;

std::string Stream(const uint8_t* d, size_t size, uint64_t* block_bits) {
  const unsigned level = (d[0] & 15u) % 9 + 1;
  const unsigned unused = (d[0] >> 4) & 7u;
  const uint64_t bits = uint64_t{size - 1} * 8 > unused ? uint64_t{size - 1} * 8 - unused : 0;
  BitWriter w;
  PutStreamHeader(w, level);
  w.Put(static_cast<uint32_t>(kBlockMagic >> 24), 24);
  w.Put(static_cast<uint32_t>(kBlockMagic & 0xffffff), 24);
  w.AppendFrom(d + 1, 0, bits);
  uint32_t crc = 0;
  for (size_t i = 1; i < 5; ++i) crc = crc << 8 | (i < size ? d[i] : 0);
  PutStreamEnd(w, crc);
  *block_bits = kMagicBits + bits;
  return std::string(reinterpret_cast<const char*>(w.data()), w.complete_bytes());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint64_t block_bits = 0;
  const std::string stream = Stream(data, size, &block_bits);
  const auto* s = reinterpret_cast<const unsigned char*>(stream.data());
  const unsigned level = static_cast<unsigned>(stream[3] - '0');
  const uint64_t begin = kHeaderBits;
  const uint64_t end = begin + block_bits;
  const SequentialOutcome seq = SequentialDecode(stream, kMostOutput);
  const bool sound = seq.rc == BZ_STREAM_END && seq.read == stream.size();

  BlockDecode decoder;
  if (decoder.Decode(s, stream.size(), begin, end, level)) {
    FuzzCheck(decoder.output_size() <= kMostOutput, "a block decodes to no more than a block can hold");
    std::vector<unsigned char> out(static_cast<size_t>(decoder.output_size()) + 1, 0xa5);
    const bool crc_right = decoder.Write(out.data());
    FuzzCheck(out.back() == 0xa5, "nothing written past the output's size");
    FuzzCheck(crc_right == sound, "the block's CRC is right exactly when libbzip2 ends the stream soundly");
    FuzzCheck(seq.bytes.size() == decoder.output_size() &&
                  seq.bytes.compare(0, seq.bytes.size(), reinterpret_cast<const char*>(out.data()),
                                    static_cast<size_t>(decoder.output_size())) == 0,
              "the bytes libbzip2 writes");
  } else if (!decoder.left_to_libbzip2()) {
    FuzzCheck(!sound, "a block refused as damaged is one libbzip2 refuses");
  }

  Libbzip2Block block;
  if (!block.Start(s, stream.size(), begin, end, level)) {
    FuzzCheck(block_bits < kMagicBits + kCrcBits && !sound, "Libbzip2Block takes every block of a marker and a CRC");
    return 0;
  }
  std::vector<unsigned char> out(seq.bytes.size() + 1);
  size_t written = 0;
  const Libbzip2Block::Result r = block.Inflate(out.data(), out.size(), &written);
  FuzzCheck((r == Libbzip2Block::kEnd) == sound, "Libbzip2Block ends the block where libbzip2 ends the stream");
  if (r == Libbzip2Block::kEnd)
    FuzzCheck(written == seq.bytes.size() &&
                  seq.bytes.compare(0, written, reinterpret_cast<const char*>(out.data()), written) == 0,
              "Libbzip2Block writes libbzip2's bytes");
  return 0;
}

namespace {

// The block of a one-block stream as this harness reads its input.
std::string Seed(const std::string& one_block) {
  const auto* s = reinterpret_cast<const unsigned char*>(one_block.data());
  OneBlock block;
  if (one_block.size() < 4 || !LocateOneBlock(s, one_block.size(), &block)) return {};
  const uint64_t bits = block.bit_count - kMagicBits;
  BitWriter w;
  const unsigned unused = static_cast<unsigned>((8 - bits % 8) % 8);
  w.Put((static_cast<uint32_t>(one_block[3] - '1') | unused << 4), 8);
  w.AppendFrom(s, kHeaderBits + kMagicBits, bits);
  w.Pad();
  return std::string(reinterpret_cast<const char*>(w.data()), w.complete_bytes());
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  // Small seeds: the replay damages every one of their first 400 bytes.
  const std::string text = TextLike(700, 1);
  return {
      Seed(Bzip2Stream(text, 9)),
      Seed(Bzip2Stream(Noise(150, 2), 1)),
      Seed(Bzip2Stream(Runs(3000, 3, 300), 5)),
      Seed(Bzip2Stream("aaaa", 9)),
      Seed(Bzip2Stream(std::string(4000, 'x') + "abababababababab", 2)),
      // As lbzip2 writes: a table no selector picks, of 20-bit codes; selectors past the usable.
      Seed(EditBlock(Bzip2Stream(text, 9), {20, 0, false, false})),
      Seed(EditBlock(Bzip2Stream(Noise(100, 4), 9), {0, 18010, false, false})),
      // Read in ways of libbzip2's own: randomised, a code over-subscribed.
      Seed(RandomisedStream(TextLike(2000, 5), 9)),
      Seed(EditBlock(Bzip2Stream(text, 9), {1, 0, false, false})),
      // Codes read where their bits spell none, or over-subscribed.
      Seed(EditBlock(Bzip2Stream(text, 9), {20, 0, false, true})),
      Seed(EditBlock(Bzip2Stream(text, 9), {1, 0, false, true})),
  };
}
