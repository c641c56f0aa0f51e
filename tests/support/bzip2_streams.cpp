// The streams and the one call, built on libbzip2 and the shared bit-level code.
#include "tests/support/bzip2_streams.h"

#include <bzlib.h>

#include <random>

#include "bzstream/bit_reader.h"
#include "bzstream/bit_writer.h"
#include "bzstream/block_crc.h"
#include "bzstream/block_decode.h"
#include "bzstream/one_block.h"
#include "bzstream/stream_marks.h"

// Makes inputs for bzip2 tests and runs libbzip2's decoders on streams. The byte makers draw from
// a seeded generator, so the same size and seed give the same bytes again. Joining, editing and
// randomising work on finished one-block streams: LocateOneBlock finds the block, and its fields
// are copied bit by bit into a BitWriter, since a block need not end on a byte boundary. A failure
// in making a stream gives an empty string.
std::string TextLike(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "patch", "game",    "file",  "block", "the", "of", "version", "map", "\xD3\xCE\xCF\xB7",
      "data",  "0.7.178", "level", "\r\n"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    s += ' ';
  }
  s.resize(size);
  return s;
}

std::string Noise(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// longest must be at least 1, as it is a divisor. Neighbouring runs can draw the same byte value,
// so a run in the result can be longer than longest.
std::string Runs(size_t size, uint32_t seed, uint32_t longest) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) s.append(1 + rng() % longest, static_cast<char>(rng() % 7));
  s.resize(size);
  return s;
}

std::string Bzip2Stream(const std::string& data, int level) {
  // libbzip2 promises output no larger than the input plus 1% and 600 bytes; this leaves 1% and
  // 1024, so 1,000,000 bytes get 1,011,024.
  std::string out(data.size() + data.size() / 100 + 1024, '\0');
  unsigned length = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(&out[0], &length, const_cast<char*>(data.data()), static_cast<unsigned>(data.size()),
                               level, 0, 0) != BZ_OK)
    return {};
  out.resize(length);
  return out;
}

namespace {

std::string Bytes(const BitWriter& w) {
  return std::string(reinterpret_cast<const char*>(w.data()), w.complete_bytes());
}

}  // namespace

std::string JoinOneBlockStreams(const std::vector<std::string>& streams, int level) {
  BitWriter w;
  PutStreamHeader(w, static_cast<unsigned>(level));
  uint32_t combined = 0;
  for (const std::string& one : streams) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(one.data());
    OneBlock block;
    if (!LocateOneBlock(bytes, one.size(), &block)) return {};
    // Blocks follow one another without padding; the copy leaves out each stream's own header and
    // end marker.
    w.AppendFrom(bytes, kHeaderBits, block.bit_count);
    combined = CombineCrc(combined, block.crc);
  }
  PutStreamEnd(w, combined);
  return Bytes(w);
}

std::string JoinedBlocks(const std::vector<std::string>& pieces, int level) {
  std::vector<std::string> streams;
  for (const std::string& piece : pieces) {
    if (piece.empty()) return {};
    streams.push_back(Bzip2Stream(piece, level));
  }
  return JoinOneBlockStreams(streams, level);
}

// Walks the block once to find where each field begins and ends, then writes the fields again in
// the same order with the changes between them.
std::string EditBlock(const std::string& one, const BlockEdit& edit) {
  const auto* s = reinterpret_cast<const unsigned char*>(one.data());
  OneBlock block;
  if (one.size() < 4 || !LocateOneBlock(s, one.size(), &block)) return {};
  const uint64_t end = kHeaderBits + block.bit_count;
  const uint64_t flag = kHeaderBits + kMagicBits + kCrcBits;
  uint64_t at = flag + 1 + 24;  // past the marker, the CRC, the flag and the origin
  // Each bit of used16 stands for 16 byte values, and only a set bit has a 16-bit map of its own.
  // With just 0x61 and 0x62 in the block, one map follows, in_use is 2 and the alphabet is 4.
  const uint64_t used16 = ReadBits(s, at, 16);
  at += 16;
  int in_use = 0;
  for (int i = 0; i < 16; ++i) {
    if ((used16 >> (15 - i) & 1) == 0) continue;
    for (int j = 0; j < 16; ++j) in_use += static_cast<int>(ReadBits(s, at + static_cast<uint64_t>(j), 1));
    at += 16;
  }
  const uint64_t used_to = at;
  const auto groups = static_cast<uint32_t>(ReadBits(s, at, 3));
  const auto selectors = static_cast<uint32_t>(ReadBits(s, at + 3, 15));
  at += 18;
  const uint64_t selectors_from = at;
  for (uint32_t k = 0; k < selectors; ++k) {
    while (ReadBits(s, at, 1) == 1) ++at;
    ++at;
  }
  const uint64_t selectors_to = at;
  const int alphabet = in_use + 2;
  // The lengths: 5 bits, then per symbol steps of "1x" ended by a 0.
  for (uint32_t t = 0; t < groups; ++t) {
    at += 5;
    for (int i = 0; i < alphabet; ++i) {
      while (ReadBits(s, at, 1) == 1) at += 2;
      ++at;
    }
  }
  const uint64_t tables_to = at;

  BitWriter w;
  PutStreamHeader(w, static_cast<unsigned>(s[3] - '0'));
  w.AppendFrom(s, kHeaderBits, flag - kHeaderBits);  // marker and CRC
  w.Put(edit.randomised ? 1 : static_cast<uint32_t>(ReadBits(s, flag, 1)), 1);
  w.AppendFrom(s, flag + 1, used_to - flag - 1);  // origin and bytes in use
  const uint32_t extra_tables = edit.extra_table_length > 0 ? 1 : 0;
  // The format allows at most six tables, so the extra one needs a block that has five or fewer.
  w.Put(groups + extra_tables, 3);
  const uint32_t count = edit.selectors > selectors ? edit.selectors : selectors;
  w.Put(count, 15);
  uint64_t kept_from = selectors_from;
  if (edit.first_group_by_extra && extra_tables > 0) {
    // The table more stands last in the selectors' move-to-front list.
    while (ReadBits(s, kept_from, 1) == 1) ++kept_from;
    ++kept_from;
    // With two tables this writes 110, position 2, where the new table stands before any selector
    // has moved the list. The block's old first selector has been stepped over.
    for (uint32_t k = 0; k < groups; ++k) w.Put(1, 1);
    w.Put(0, 1);
  }
  w.AppendFrom(s, kept_from, selectors_to - kept_from);
  // Positions 0 and 1 exist in any list of two tables. Going from 3 to 6 selectors, k = 3 and 5
  // write 10 and k = 4 writes 0.
  for (uint32_t k = selectors; k < count; ++k) w.Put(k % 2 == 0 ? 0 : 2, k % 2 == 0 ? 1 : 2);  // "0" or "10"
  w.AppendFrom(s, selectors_to, tables_to - selectors_to);
  if (extra_tables > 0) {
    // A 0 for each symbol means no step from the start length. Placed after the old tables, the
    // new one leaves their numbers unchanged.
    w.Put(static_cast<uint32_t>(edit.extra_table_length), 5);
    for (int i = 0; i < alphabet; ++i) w.Put(0, 1);
  }
  w.AppendFrom(s, tables_to, end - tables_to);  // the symbols
  PutStreamEnd(w, block.crc);
  return Bytes(w);
}

// Marks the block, lets libbzip2 decode it to learn the changed bytes, then writes their CRC into
// both block and stream.
std::string RandomisedStream(const std::string& data, int level) {
  std::string s = EditBlock(Bzip2Stream(data, level), BlockEdit{0, 0, true, false});
  if (s.empty()) return s;
  // libbzip2 writes the block's bytes before it finds their CRC wrong.
  std::string out(2 * data.size() + (1u << 16), '\0');
  bz_stream strm{};
  if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK) return {};
  strm.next_in = &s[0];
  strm.avail_in = static_cast<unsigned>(s.size());
  strm.next_out = &out[0];
  strm.avail_out = static_cast<unsigned>(out.size());
  const int rc = BZ2_bzDecompress(&strm);
  // The length can differ from data's: the randomising is applied before run lengths are expanded,
  // so a flipped byte can make, break or resize a run.
  const size_t length = out.size() - strm.avail_out;
  BZ2_bzDecompressEnd(&strm);
  if (rc == BZ_STREAM_END) return s;  // too short for the randomising to change a byte
  if (rc != BZ_DATA_ERROR) return {};
  const uint32_t crc = BlockCrc(reinterpret_cast<const unsigned char*>(out.data()), length);
  OneBlock block;
  if (!LocateOneBlock(reinterpret_cast<const unsigned char*>(s.data()), s.size(), &block)) return {};
  BitWriter w;
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  PutStreamHeader(w, static_cast<unsigned>(level));
  w.AppendFrom(bytes, kHeaderBits, kMagicBits);
  w.Put(crc, kCrcBits);
  w.AppendFrom(bytes, kHeaderBits + kMagicBits + kCrcBits, block.bit_count - kMagicBits - kCrcBits);
  PutStreamEnd(w, crc);
  return Bytes(w);
}

OneCallOutcome OneCall(const std::string& stream, unsigned capacity) {
  // One byte is held even for capacity 0, while libbzip2 is still told 0.
  std::string dest(capacity == 0 ? 1 : capacity, '\0');
  OneCallOutcome o;
  o.length = capacity;
  o.rc = BZ2_bzBuffToBuffDecompress(&dest[0], &o.length, const_cast<char*>(stream.data()),
                                    static_cast<unsigned>(stream.size()), 0, 0);
  if (o.rc == BZ_OK) o.bytes = dest.substr(0, o.length);
  return o;
}

SequentialOutcome SequentialDecode(const std::string& stream, size_t limit) {
  SequentialOutcome o;
  bz_stream strm{};
  if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK) {
    o.rc = BZ_MEM_ERROR;
    return o;
  }
  strm.next_in = const_cast<char*>(stream.data());
  strm.avail_in = static_cast<unsigned>(stream.size());
  char chunk[1 << 16];
  for (;;) {
    strm.next_out = chunk;
    strm.avail_out = sizeof chunk;
    o.rc = BZ2_bzDecompress(&strm);
    o.bytes.append(chunk, sizeof chunk - strm.avail_out);
    // The limit is tested after a whole chunk, so bytes can pass it: with full chunks, a limit of
    // 100000 stops at 131072.
    if (o.rc != BZ_OK || o.bytes.size() >= limit) break;
    // Both tests are needed, as the decoder can have taken all its input and still hold output.
    if (strm.avail_out == sizeof chunk && strm.avail_in == 0) break;  // the input ended first
  }
  o.read = stream.size() - strm.avail_in;
  BZ2_bzDecompressEnd(&strm);
  return o;
}
