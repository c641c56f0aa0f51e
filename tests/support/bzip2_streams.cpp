// The streams and the one call, built on libbzip2 and the shared bit-level code.
#include "tests/support/bzip2_streams.h"

#include <bzlib.h>

#include <random>

#include "bzstream/bit_writer.h"
#include "bzstream/one_block.h"
#include "bzstream/stream_marks.h"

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

std::string Runs(size_t size, uint32_t seed, uint32_t longest) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) s.append(1 + rng() % longest, static_cast<char>(rng() % 7));
  s.resize(size);
  return s;
}

std::string Bzip2Stream(const std::string& data, int level) {
  std::string out(data.size() + data.size() / 100 + 1024, '\0');
  unsigned length = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(&out[0], &length, const_cast<char*>(data.data()), static_cast<unsigned>(data.size()),
                               level, 0, 0) != BZ_OK)
    return {};
  out.resize(length);
  return out;
}

std::string JoinedBlocks(const std::vector<std::string>& pieces, int level) {
  BitWriter w;
  w.Put(0x425a68, 24);
  w.Put(static_cast<uint32_t>('0' + level), 8);
  uint32_t combined = 0;
  for (const std::string& piece : pieces) {
    if (piece.empty()) return {};
    const std::string one = Bzip2Stream(piece, level);
    const auto* bytes = reinterpret_cast<const unsigned char*>(one.data());
    OneBlock block;
    if (!LocateOneBlock(bytes, one.size(), &block)) return {};
    w.AppendFrom(bytes, kHeaderBits, block.bit_count);
    combined = CombineCrc(combined, block.crc);
  }
  w.Put(static_cast<uint32_t>(kEndMagic >> 24), 24);
  w.Put(static_cast<uint32_t>(kEndMagic & 0xffffff), 24);
  w.Put(combined, 32);
  w.Pad();
  return std::string(reinterpret_cast<const char*>(w.data()), w.complete_bytes());
}

OneCallOutcome OneCall(const std::string& stream, unsigned capacity) {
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
    if (o.rc != BZ_OK || o.bytes.size() >= limit) break;
    if (strm.avail_out == sizeof chunk && strm.avail_in == 0) break;  // the input ended first
  }
  o.read = stream.size() - strm.avail_in;
  BZ2_bzDecompressEnd(&strm);
  return o;
}
