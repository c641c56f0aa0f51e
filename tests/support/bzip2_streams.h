// bzip2 streams made in code for the parallel decoder's tests and fuzz harness, and the one
// libbzip2 call whose outcome the decoder must have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bytes of a few kinds: words with spaces (compresses like text), noise, runs of one byte of
// random lengths (some far over 255, so that 900k symbols cover many megabytes).
std::string TextLike(size_t size, uint32_t seed);
std::string Noise(size_t size, uint32_t seed);
std::string Runs(size_t size, uint32_t seed, uint32_t longest);

// BZ2_bzBuffToBuffCompress at `level` (1 to 9).
std::string Bzip2Stream(const std::string& data, int level);

// Each piece compressed as a one-block stream at `level`, their blocks joined under one header
// with the combined CRC and one end marker: a stream of many small blocks, as libbzip2 reads any.
// Empty when a piece is empty.
std::string JoinedBlocks(const std::vector<std::string>& pieces, int level);

// The blocks of one-block streams at `level` joined under one header, as JoinedBlocks does.
std::string JoinOneBlockStreams(const std::vector<std::string>& streams, int level);

// A one-block stream of libbzip2's with its block's fields written again, changed as other
// compressors write them: a table more that no selector picks, of codes all `extra_table_length`
// long (20: the one lbzip2 writes, whose codes leave most unused; 1: one with more codes than
// room, which libbzip2 reads all the same); `selectors` selectors in all when more than written
// (the extra ones picking whatever table); the block marked randomised; the first group's
// symbols read by the table more. The stream stays one that libbzip2 reads as before, but for
// the randomised mark, which changes its bytes (see RandomisedStream), and the first group read
// by the table more, which makes it damaged. Empty when the input is not such a stream.
struct BlockEdit {
  int extra_table_length = 0;  // 0: no table more
  uint32_t selectors = 0;      // 0: as written
  bool randomised = false;
  bool first_group_by_extra = false;
};
std::string EditBlock(const std::string& one_block_stream, const BlockEdit& edit);

// A one-block stream at `level` whose block is randomised, as bzip2 0.9's compressor wrote
// blocks of repetitive data, with the CRCs of what libbzip2 then decodes: `data` compressed,
// marked randomised and its CRCs set right. Its bytes are data's with libbzip2's randomising
// applied (a byte flipped here and there, past the first 618). Empty on failure.
std::string RandomisedStream(const std::string& data, int level);

// BZ2_bzBuffToBuffDecompress(dest of `capacity` bytes, small 0, verbosity 0).
struct OneCallOutcome {
  int rc = 0;
  unsigned length = 0;  // as the call leaves it
  std::string bytes;    // the first `length` bytes of dest when rc is BZ_OK
};
OneCallOutcome OneCall(const std::string& stream, unsigned capacity);

// libbzip2's streaming decoder over the whole stream, as the toolkit's sequential reader runs it:
// every byte it yields before it stops (at most `limit`), the code it stops with (BZ_STREAM_END
// at a sound end) and, at the end, the input bytes it read.
struct SequentialOutcome {
  int rc = 0;
  std::string bytes;
  uint64_t read = 0;
};
SequentialOutcome SequentialDecode(const std::string& stream, size_t limit);
