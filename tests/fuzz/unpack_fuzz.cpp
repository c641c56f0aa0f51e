// Fuzz target: the parallel payload decoder held to the one libbzip2 call, outcome, length and
// bytes, on bzip2 streams made from the input and damaged as the input says.
//
// Input: byte 0 picks the maker (low 2 bits: the input's rest as the stream itself, libbzip2 at
// a level, many small blocks joined, the toolkit's compressor) and the level (the rest, mod 9);
// byte 1 the threads (1 to 8); byte 2 the buffer's size against the data's (mostly exact, else
// off by -3 to +3 bytes); byte 3 how much data (libbzip2: the data repeated, each time changed,
// to up to 1 + byte 3 times its size; joined blocks: the pieces' size); byte 4 the number of
// changes, each 4 bytes further on (what, and a position); the rest is the data.
// Changes: a bit flipped, the stream cut, a block or end marker planted, trailing bytes, the
// stream twice, blocks cut out or repeated (the stream joined to itself at two markers), another
// level in the header.
//
// Promises: whenever ParallelUnpack accepts, the one call returns BZ_OK with the buffer's length
// and the same bytes, and the digest is theirs; UnpackPayload succeeds exactly when the one call
// does, with its bytes; an unchanged stream made by a maker is accepted; nothing is written past
// the buffer; the block-by-block decoder hands out a prefix of libbzip2's sequential output and
// calls the stream complete only where that ends soundly, having read the same input bytes.
#include <bzlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bzstream/bit_writer.h"
#include "bzstream/magic_scan.h"
#include "bzstream/stream_marks.h"
#include "engine/md5.h"
#include "engine/parallel_unpack.h"
#include "engine/payload_unpack.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/support/bzip2_streams.h"
#include "tools/bzip2/parallel_bzip2.h"

namespace {

enum Maker { kRaw, kLibbzip2, kJoined, kToolkit };
constexpr size_t kRecipeBytes = 5;
constexpr size_t kMostData = 320 * 1024;
constexpr unsigned kRawRoom = 1u << 20;
constexpr size_t kSequentialLimit = 16u << 20;

struct Recipe {
  Maker maker = kRaw;
  int level = 9;
  unsigned threads = 1;
  int capacity_change = 0;
  unsigned amount = 0;
  std::vector<uint32_t> changes;  // op in the high byte, position in the low 24 bits
  std::string data;
};

bool Read(const uint8_t* d, size_t size, Recipe* r) {
  if (size < kRecipeBytes) return false;
  r->maker = static_cast<Maker>(d[0] & 3);
  r->level = (d[0] >> 2) % 9 + 1;
  r->threads = 1 + d[1] % 8u;
  r->capacity_change = d[2] < 200 ? 0 : d[2] % 7 - 3;
  r->amount = d[3];
  const size_t changes = d[4] % 5u;
  if (size < kRecipeBytes + 4 * changes) return false;
  for (size_t i = 0; i < changes; ++i) {
    const uint8_t* c = d + kRecipeBytes + 4 * i;
    r->changes.push_back(uint32_t{c[0]} << 24 | uint32_t{c[1]} << 16 | uint32_t{c[2]} << 8 | c[3]);
  }
  r->data.assign(reinterpret_cast<const char*>(d) + kRecipeBytes + 4 * changes, size - kRecipeBytes - 4 * changes);
  return true;
}

// The data again and again, each copy changed by its number, so blocks differ.
std::string Expand(const std::string& data, unsigned times) {
  std::string out;
  for (unsigned t = 0; t <= times && out.size() < kMostData; ++t)
    for (char c : data) out += static_cast<char>(c ^ static_cast<char>(t * 131));
  if (out.size() > kMostData) out.resize(kMostData);
  return out;
}

std::vector<std::string> Split(const std::string& data, unsigned amount) {
  std::vector<std::string> pieces;
  const size_t base = 1 + amount * 16u;
  for (size_t at = 0, i = 0; at < data.size(); ++i) {
    const size_t n = base + (static_cast<unsigned char>(data[at]) * (i + 1)) % base;
    pieces.push_back(data.substr(at, n));
    at += n;
  }
  return pieces;
}

std::vector<uint64_t> MarkerBits(const std::string& s) {
  std::vector<uint64_t> bits;
  const auto* d = reinterpret_cast<const unsigned char*>(s.data());
  for (MagicAt m = FindMagic(d, s.size(), 0); m.kind != MagicKind::kNone; m = FindMagic(d, s.size(), m.bit + 1))
    bits.push_back(m.bit);
  return bits;
}

std::string Plant(std::string s, uint64_t bit, uint64_t marker) {
  for (int i = 0; i < kMagicBits && (bit + static_cast<uint64_t>(i)) / 8 < s.size(); ++i) {
    const uint64_t at = bit + static_cast<uint64_t>(i);
    auto& byte = reinterpret_cast<unsigned char&>(s[at / 8]);
    const auto mask = static_cast<unsigned char>(0x80 >> (at % 8));
    byte = static_cast<unsigned char>(((marker >> (kMagicBits - 1 - i)) & 1) ? byte | mask : byte & ~mask);
  }
  return s;
}

// The stream up to one marker, then the same stream from another marker on.
std::string Splice(const std::string& s, uint32_t where) {
  const std::vector<uint64_t> bits = MarkerBits(s);
  if (bits.size() < 2) return s;
  const uint64_t cut = bits[(where & 0xfff) % bits.size()];
  const uint64_t resume = bits[(where >> 12) % bits.size()];
  BitWriter w;
  const auto* d = reinterpret_cast<const unsigned char*>(s.data());
  w.AppendFrom(d, 0, cut);
  w.AppendFrom(d, resume, uint64_t{s.size()} * 8 - resume);
  w.Pad();
  return std::string(reinterpret_cast<const char*>(w.data()), w.complete_bytes());
}

std::string Change(std::string s, uint32_t change, const std::string& data) {
  if (s.empty()) return s;
  const uint32_t pos = change & 0xffffff;
  const uint64_t bit = pos % (uint64_t{s.size()} * 8);
  switch (change >> 24 & 7) {
    case 0:
      s[bit / 8] = static_cast<char>(s[bit / 8] ^ (0x80 >> (bit % 8)));
      return s;
    case 1:
      return s.substr(0, bit / 8);
    case 2:
      return Plant(s, bit, kBlockMagic);
    case 3:
      return Plant(s, bit, kEndMagic);
    case 4:
      return s + data.substr(0, 1 + pos % 64);
    case 5:
      return s + s;
    case 6:
      return Splice(s, pos);
    default:
      if (s.size() > 3) s[3] = static_cast<char>(pos % 3 == 0 ? pos >> 8 : '1' + pos % 9);
      return s;
  }
}

// The stream the recipe makes before any change, and the length of the data it holds (0 when
// the data is not known).
std::string Make(const Recipe& r, size_t* data_size) {
  *data_size = 0;
  if (r.data.empty()) return {};
  switch (r.maker) {
    case kRaw:
      return r.data;
    case kLibbzip2: {
      const std::string data = Expand(r.data, r.amount);
      *data_size = data.size();
      return Bzip2Stream(data, r.level);
    }
    case kJoined: {
      *data_size = r.data.size();
      return JoinedBlocks(Split(r.data, r.amount), r.level);
    }
    default:
      *data_size = r.data.size();
      return CompressBzip2(r.data, 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Recipe r;
  if (!Read(data, size, &r)) return 0;
  size_t data_size = 0;
  std::string stream = Make(r, &data_size);
  if (stream.empty()) return 0;
  for (uint32_t change : r.changes) stream = Change(stream, change, r.data);
  if (stream.size() < 4 || stream.size() > 0xffffffffu) return 0;

  // The buffer's size: the data's, or for a stream given as it is, what the call makes of it.
  long long capacity = static_cast<long long>(data_size);
  if (r.maker == kRaw) {
    const OneCallOutcome probe = OneCall(stream, kRawRoom);
    capacity = probe.rc == BZ_OK ? probe.length : static_cast<long long>(stream.size()) * 3;
  }
  capacity += r.capacity_change;
  if (capacity < 0) capacity = 0;
  const auto cap = static_cast<uint32_t>(capacity);

  const OneCallOutcome call = OneCall(stream, cap);
  const bool call_ok = call.rc == BZ_OK && call.length == cap;
  const auto* in = reinterpret_cast<const unsigned char*>(stream.data());
  const auto in_size = static_cast<uint32_t>(stream.size());

  // One byte beyond the buffer, to see a write past it.
  std::vector<unsigned char> out(size_t{cap} + 1, 0xa5);
  Digest digest;
  const bool accepted = ParallelUnpack(in, in_size, out.data(), cap, r.threads, &digest);
  FuzzCheck(out[cap] == 0xa5, "nothing written past the buffer");
  if (accepted) {
    FuzzCheck(call_ok, "accepted only what the one call decodes to the buffer's length");
    FuzzCheck(std::memcmp(out.data(), call.bytes.data(), cap) == 0, "the one call's bytes");
    FuzzCheck(digest == Md5Digest(out.data(), cap), "the digest of the bytes");
  }
  if (r.maker != kRaw && r.changes.empty() && r.capacity_change == 0)
    FuzzCheck(accepted, "a sound stream is decoded in parallel");

  // The same decoder handing out block by block: a prefix of libbzip2's sequential output, and
  // complete only where that ends soundly right there, having read as many input bytes.
  {
    const SequentialOutcome seq = SequentialDecode(stream, kSequentialLimit);
    ParallelDecoder decoder(in, in_size, r.threads);
    std::string pieces;
    const unsigned char* piece = nullptr;
    size_t piece_size = 0;
    while (pieces.size() <= seq.bytes.size() && decoder.Next(&piece, &piece_size))
      pieces.append(reinterpret_cast<const char*>(piece), piece_size);
    FuzzCheck(pieces.size() <= seq.bytes.size() && seq.bytes.compare(0, pieces.size(), pieces) == 0,
              "the blocks handed out are libbzip2's sequential output");
    FuzzCheck(decoder.delivered() == pieces.size(), "delivered counts the bytes handed out");
    if (decoder.complete())
      FuzzCheck(seq.rc == BZ_STREAM_END && seq.bytes.size() == pieces.size() && seq.read == decoder.end_byte(),
                "complete only at the stream's sound end");
  }

  std::vector<unsigned char> engine_out(size_t{cap} + 1, 0xa5);
  const bool ok = UnpackPayload(in, in_size, engine_out.data(), cap, r.threads, &digest);
  FuzzCheck(ok == call_ok, "the engine's verdict is the one call's");
  if (ok) FuzzCheck(std::memcmp(engine_out.data(), call.bytes.data(), cap) == 0, "the engine's bytes are the call's");
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  // Small seeds: the replay damages every one of their first 400 bytes.
  const std::string text = TextLike(240, 1);
  const std::string noise = Noise(120, 2);
  const std::string runs = Runs(200, 3, 90);
  auto recipe = [](int maker, int level, unsigned threads, unsigned amount, std::vector<uint32_t> changes,
                   const std::string& d) {
    std::string s;
    s += static_cast<char>(maker | (level - 1) << 2);
    s += static_cast<char>(threads - 1);
    s += '\0';
    s += static_cast<char>(amount);
    s += static_cast<char>(changes.size());
    for (uint32_t c : changes)
      for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(c >> shift);
    return s + d;
  };
  auto change = [](uint32_t op, uint32_t pos) { return op << 24 | pos; };
  return {
      recipe(kJoined, 1, 4, 1, {}, text),
      recipe(kJoined, 9, 3, 3, {}, noise + runs),
      recipe(kLibbzip2, 1, 4, 0, {}, noise),
      recipe(kLibbzip2, 6, 3, 10, {}, text + noise),
      recipe(kToolkit, 9, 2, 0, {}, text),
      recipe(kJoined, 3, 4, 1, {change(0, 700), change(4, 17)}, text),
      recipe(kJoined, 3, 4, 1, {change(2, 1333), change(1, 2900)}, text),
      recipe(kJoined, 3, 4, 1, {change(3, 1222), change(5, 0)}, text),
      recipe(kJoined, 9, 4, 1, {change(6, 0x002003), change(7, 1)}, text),
      // Streams given as they are, for the fuzzer to change bit by bit.
      recipe(kRaw, 9, 4, 0, {}, JoinedBlocks(Split(text, 1), 2)),
      recipe(kRaw, 9, 2, 0, {}, Bzip2Stream(noise, 9)),
  };
}
