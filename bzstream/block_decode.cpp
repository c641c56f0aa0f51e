// BlockDecode: table-driven Huffman codes, a plain move-to-front list, the rearranged symbols
// walked from both ends of their cycle at once, and the run lengths with a sliced CRC.
#include "bzstream/block_decode.h"

#include <array>
#include <cstring>
#include <new>

#include "bzstream/block_crc.h"
#include "bzstream/stream_marks.h"

namespace {

constexpr int kLongestCode = 20;
constexpr size_t kLengthSlots = 22;  // indexed by a code's length, 1 to kLongestCode, and one more
constexpr int kFastBits = 10;
constexpr int kMostGroups = 6;
constexpr int kMostAlphabet = 258;
constexpr int kGroupSize = 50;
// libbzip2 reads up to 32767 selectors (a 15-bit count) but keeps no more than this, which cover
// the largest block; the others are read, checked and dropped.
constexpr uint32_t kMostSelectors = 2 + 900000 / kGroupSize;
// libbzip2 refuses a run of more than this many RUNA/RUNB symbols.
constexpr int kMostRunSymbols = 21;

// The walk through the successors: pieces of about kLeastSegment symbols or more, at most
// kMostSegments, kLanes followed at once, their bytes kept in chunks of kChunk.
constexpr uint32_t kLeastSegment = 8192;
constexpr uint32_t kMostSegments = 64;
constexpr int kLanes = 12;
constexpr uint32_t kChunk = 4096;
constexpr uint32_t kCut = 0x80000000u;     // marks a symbol where a piece begins
constexpr uint32_t kIndexMask = 0x7fffff;  // a successor's index, below the mark
constexpr uint32_t kNoSegment = 0xffffffffu;

}  // namespace

// Reads the stream most significant bit first, 57 bits or more ahead. Past the buffer's end it
// reads zero bits; position() tells how far it has read, so the caller sees that it went past.
class BlockDecode::BitIn {
 public:
  BitIn(const unsigned char* data, size_t size, uint64_t bit) : data_(data), size_(size), pos_(bit / 8) {
    Refill();
    Skip(static_cast<int>(bit % 8));
  }

  void Refill() {
    if (count_ > 56) return;
    if (pos_ + 8 <= size_) {
      uint64_t w = 0;
      for (int i = 0; i < 8; ++i) w = (w << 8) | data_[pos_ + static_cast<size_t>(i)];
      // The bits past the whole bytes taken are the stream's own; the next refill ORs them again.
      bits_ |= w >> count_;
      const int take = (64 - count_) >> 3;
      pos_ += static_cast<size_t>(take);
      count_ += 8 * take;
    } else {
      while (count_ <= 56) {
        const uint64_t b = pos_ < size_ ? data_[pos_] : 0;
        bits_ |= b << (56 - count_);
        ++pos_;
        count_ += 8;
      }
    }
  }
  // 1 to 32 bits; Refill first when fewer are there.
  uint32_t Peek(int n) const { return static_cast<uint32_t>(bits_ >> (64 - n)); }
  void Skip(int n) {
    bits_ <<= n;
    count_ -= n;
  }
  uint32_t Get(int n) {
    Refill();
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  uint64_t position() const { return uint64_t{pos_} * 8 - static_cast<uint64_t>(count_); }

 private:
  const unsigned char* data_;
  size_t size_;
  size_t pos_;
  uint64_t bits_ = 0;  // count_ bits read ahead, from the highest on
  int count_ = 0;
};

namespace {

using BitIn = BlockDecode::BitIn;

// A canonical Huffman code as bzip2 assigns it: by length, and within a length by symbol. As in
// libbzip2, the lengths need not use every code: bits that begin no code are a fault when read.
struct Code {
  // By the next kFastBits bits: the symbol and, above it, its length; 0 for longer codes and
  // for bits that begin no code.
  std::array<uint16_t, 1u << kFastBits> fast;
  // Per length: the first code's place in `sorted`, the first code, and the end of the codes
  // of that length or shorter, as a number of kLongestCode bits; past the longest length, a
  // limit no bits reach.
  std::array<uint32_t, kLengthSlots> start;
  std::array<uint32_t, kLengthSlots> first;
  std::array<uint32_t, kLengthSlots> limit;
  std::array<uint16_t, kMostAlphabet> sorted;
  uint16_t end_of_block;  // the alphabet's last symbol

  // False when the lengths (1 to kLongestCode) give more codes than there are: libbzip2 reads
  // such a code in a way of its own.
  bool Build(const unsigned char* lengths, int alphabet) {
    std::array<uint32_t, kLengthSlots> count{};
    for (int i = 0; i < alphabet; ++i) ++count[lengths[i]];
    uint32_t kraft = 0;
    for (int l = 1; l <= kLongestCode; ++l) kraft += count[static_cast<size_t>(l)] << (kLongestCode - l);
    if (kraft > (1u << kLongestCode)) return false;
    uint32_t code = 0;
    uint32_t place = 0;
    for (int l = 1; l <= kLongestCode; ++l) {
      const size_t L = static_cast<size_t>(l);
      start[L] = place;
      first[L] = code;
      place += count[L];
      code += count[L];
      limit[L] = code << (kLongestCode - l);
      code <<= 1;
    }
    limit[kLongestCode + 1] = 0xffffffffu;
    end_of_block = static_cast<uint16_t>(alphabet - 1);
    std::array<uint32_t, kLengthSlots> next = start;
    fast.fill(0);
    for (int s = 0; s < alphabet; ++s) {
      const int l = lengths[s];
      const uint32_t rank = next[static_cast<size_t>(l)]++;
      sorted[rank] = static_cast<uint16_t>(s);
      if (l <= kFastBits) {
        const uint32_t c = first[static_cast<size_t>(l)] + (rank - start[static_cast<size_t>(l)]);
        const uint32_t from = c << (kFastBits - l);
        const uint32_t to = from + (1u << (kFastBits - l));
        for (uint32_t k = from; k < to; ++k) fast[k] = static_cast<uint16_t>(s | (l << 9));
      }
    }
    return true;
  }

  // The next symbol; `in` holds at least kLongestCode bits. Bits that begin no code set `bad`
  // and read as the end of the block, so that the caller stops there and sees the fault.
  uint32_t Read(BitIn& in, bool& bad) const {
    const uint32_t e = fast[in.Peek(kFastBits)];
    if (e != 0) {
      in.Skip(static_cast<int>(e >> 9));
      return e & 511u;
    }
    const uint32_t v = in.Peek(kLongestCode);
    int l = kFastBits + 1;
    while (v >= limit[static_cast<size_t>(l)]) ++l;
    if (l > kLongestCode) {
      bad = true;
      return end_of_block;
    }
    const size_t L = static_cast<size_t>(l);
    in.Skip(l);
    return sorted[start[L] + (v >> (kLongestCode - l)) - first[L]];
  }
};

// The block's runs as the first run-length stage wrote them: four equal bytes are followed by a
// count of that byte repeated again. Calls `emit(byte, length)` for each run in order. False
// when the block ends right after four equal bytes, before their count: libbzip2 refuses it.
template <typename Emit>
bool ForEachRun(const unsigned char* bytes, uint32_t n, Emit&& emit) {
  for (uint32_t i = 0; i < n;) {
    const unsigned char b = bytes[i++];
    uint32_t length = 1;
    while (length < 4 && i < n && bytes[i] == b) {
      ++length;
      ++i;
    }
    if (length == 4) {
      if (i == n) return false;
      length += bytes[i++];
    }
    emit(b, length);
  }
  return true;
}

}  // namespace

struct BlockDecode::Tables {
  std::array<Code, kMostGroups> codes;
  std::array<unsigned char, kMostSelectors> selectors;
  std::array<std::array<unsigned char, kMostAlphabet>, kMostGroups> lengths;
};

BlockDecode::BlockDecode() = default;
BlockDecode::~BlockDecode() = default;

bool BlockDecode::Reserve(uint32_t symbols) {
  if (!tables_) {
    tables_.reset(new (std::nothrow) Tables);
    if (!tables_) return false;
  }
  if (capacity_ >= symbols) return true;
  next_.reset();
  bytes_.reset();
  scratch_.reset();
  chunk_next_.reset();
  capacity_ = 0;
  const uint32_t chunks = symbols / kChunk + kMostSegments + 1;
  next_.reset(new (std::nothrow) uint32_t[symbols]);
  bytes_.reset(new (std::nothrow) unsigned char[symbols]);
  scratch_.reset(new (std::nothrow) unsigned char[size_t{chunks} * kChunk]);
  chunk_next_.reset(new (std::nothrow) uint32_t[chunks]);
  if (!segments_) segments_.reset(new (std::nothrow) Segment[kMostSegments]);
  if (!next_ || !bytes_ || !scratch_ || !chunk_next_ || !segments_) return false;
  capacity_ = symbols;
  return true;
}

// What the block says before its symbols.
struct BlockDecode::Head {
  uint32_t origin = 0;                 // the original string's place among the sorted rotations
  std::array<unsigned char, 256> mtf;  // the bytes in use, in order: the move-to-front list's start
  int in_use = 0;
  int groups = 0;
  uint32_t selectors = 0;  // those kept, at most kMostSelectors
};

namespace {

// The 16 bits of ranges and the 16 of each range in use: the bytes the block holds. False when
// it holds none, which libbzip2 refuses.
bool ReadBytesInUse(BitIn& in, BlockDecode::Head& head) {
  head.in_use = 0;
  const uint32_t used16 = in.Get(16);
  for (int i = 0; i < 16; ++i) {
    if ((used16 & (0x8000u >> i)) == 0) continue;
    const uint32_t used = in.Get(16);
    for (int j = 0; j < 16; ++j)
      if (used & (0x8000u >> j)) head.mtf[static_cast<size_t>(head.in_use++)] = static_cast<unsigned char>(16 * i + j);
  }
  return head.in_use > 0;
}

// The table count and the selectors, each a table's place in a move-to-front list of the
// tables, in unary. Every selector is read and checked as libbzip2 1.0.8 does; those past
// kMostSelectors are dropped, the others kept in `selectors`.
bool ReadSelectors(BitIn& in, BlockDecode::Head& head, unsigned char* selectors) {
  head.groups = static_cast<int>(in.Get(3));
  if (head.groups < 2 || head.groups > kMostGroups) return false;
  const uint32_t count = in.Get(15);
  if (count < 1) return false;
  std::array<unsigned char, kMostGroups> order{{0, 1, 2, 3, 4, 5}};
  for (uint32_t s = 0; s < count; ++s) {
    int j = 0;
    for (;;) {
      in.Refill();
      if (in.Get(1) == 0) break;
      if (++j >= head.groups) return false;
    }
    if (s >= kMostSelectors) continue;
    const unsigned char v = order[static_cast<size_t>(j)];
    for (; j > 0; --j) order[static_cast<size_t>(j)] = order[static_cast<size_t>(j - 1)];
    order[0] = v;
    selectors[s] = v;
  }
  head.selectors = count < kMostSelectors ? count : kMostSelectors;
  return true;
}

enum class TablesRead { kRead, kFault, kOverSubscribed };

// Each table's code lengths, the first in 5 bits and each next as steps of one from the last,
// every length 1 to kLongestCode; the codes built from them.
TablesRead ReadCodes(BitIn& in, int groups, int alphabet,
                     std::array<std::array<unsigned char, kMostAlphabet>, kMostGroups>& all,
                     std::array<Code, kMostGroups>& codes) {
  for (int t = 0; t < groups; ++t) {
    unsigned char* lengths = all[static_cast<size_t>(t)].data();
    int current = static_cast<int>(in.Get(5));
    for (int i = 0; i < alphabet; ++i) {
      for (;;) {
        if (current < 1 || current > kLongestCode) return TablesRead::kFault;
        if (in.Get(1) == 0) break;
        current += in.Get(1) == 0 ? 1 : -1;
      }
      lengths[i] = static_cast<unsigned char>(current);
    }
  }
  // Built once all are read: a fault in a later table's lengths is libbzip2's verdict first.
  for (int t = 0; t < groups; ++t)
    if (!codes[static_cast<size_t>(t)].Build(all[static_cast<size_t>(t)].data(), alphabet))
      return TablesRead::kOverSubscribed;
  return TablesRead::kRead;
}

}  // namespace

bool BlockDecode::Decode(const unsigned char* data, size_t size, uint64_t begin, uint64_t end, unsigned level) {
  output_size_ = 0;
  symbols_ = 0;
  left_to_libbzip2_ = false;
  if (level < 1 || level > 9 || begin >= end || end > uint64_t{size} * 8) return false;
  const uint32_t most = 100000u * level;
  if (!Reserve(most)) return false;
  Tables& tables = *tables_;
  BitIn in(data, size, begin);
  if (in.Get(24) != (kBlockMagic >> 24) || in.Get(24) != (kBlockMagic & 0xffffff)) return false;
  stored_crc_ = in.Get(kCrcBits);
  if (in.Get(1) != 0) {
    left_to_libbzip2_ = true;  // randomised
    return false;
  }
  Head head;
  head.origin = in.Get(24);
  if (!ReadBytesInUse(in, head) || !ReadSelectors(in, head, tables.selectors.data())) return false;
  const TablesRead read = ReadCodes(in, head.groups, head.in_use + 2, tables.lengths, tables.codes);
  if (read != TablesRead::kRead) {
    left_to_libbzip2_ = read == TablesRead::kOverSubscribed;
    return false;
  }
  uint32_t n = 0;
  std::array<uint32_t, 256> counts{};
  if (!ReadSymbols(in, head, most, &n, counts.data())) return false;
  if (in.position() != end) return false;
  if (head.origin >= n) return false;
  LinkSuccessors(n, counts.data());
  if (!Walk(n, next_[head.origin] >> 8)) return false;
  uint64_t total = 0;
  if (!ForEachRun(bytes_.get(), n, [&total](unsigned char, uint32_t length) { total += length; })) return false;
  symbols_ = n;
  output_size_ = total;
  return true;
}

// The symbols, the runs of the front byte as RUNA/RUNB digits, the others moved to the front:
// each symbol's byte in next_, in block order, their number in `symbols` and per byte in
// `counts` (256 of them, zero at first).
bool BlockDecode::ReadSymbols(BitIn& in, const Head& head, uint32_t most, uint32_t* symbols, uint32_t* counts) {
  const Tables& tables = *tables_;
  std::array<unsigned char, 256> mtf = head.mtf;
  uint32_t* next = next_.get();
  const uint32_t end_of_block = static_cast<uint32_t>(head.in_use) + 1;
  uint32_t n = 0;
  uint32_t run = 0;
  int run_digits = 0;
  uint32_t group = 0;
  int group_left = 0;
  bool bad = false;
  const Code* code = nullptr;
  for (;;) {
    if (group_left == 0) {
      if (group >= head.selectors) return false;
      code = &tables.codes[tables.selectors[group++]];
      group_left = kGroupSize;
    }
    --group_left;
    in.Refill();
    const uint32_t sym = code->Read(in, bad);
    if (sym <= 1) {
      if (run_digits >= kMostRunSymbols) return false;
      run += (sym + 1) << run_digits;
      ++run_digits;
      continue;
    }
    if (run_digits > 0) {
      if (run > most - n) return false;
      const unsigned char b = mtf[0];
      counts[b] += run;
      for (uint32_t k = 0; k < run; ++k) next[n + k] = b;
      n += run;
      run = 0;
      run_digits = 0;
    }
    if (sym == end_of_block) break;
    if (n >= most) return false;
    const uint32_t index = sym - 1;
    const unsigned char b = mtf[index];
    if (index < 16) {
      for (uint32_t k = index; k > 0; --k) mtf[k] = mtf[k - 1];
    } else {
      std::memmove(&mtf[1], &mtf[0], index);
    }
    mtf[0] = b;
    ++counts[b];
    next[n++] = b;
  }
  if (bad) return false;
  *symbols = n;
  return true;
}

// Each symbol's successor in the output: the k-th of byte b in block order is followed by the
// k-th symbol among those sorted by byte. Its index goes above the symbol's byte.
void BlockDecode::LinkSuccessors(uint32_t n, const uint32_t* counts) {
  uint32_t* next = next_.get();
  std::array<uint32_t, 256> first{};
  uint32_t sum = 0;
  for (size_t b = 0; b < 256; ++b) {
    first[b] = sum;
    sum += counts[b];
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t b = next[i] & 0xff;
    next[first[b]++] |= i << 8;
  }
}

// libbzip2 follows the successors from `start` one at a time, each step waiting for memory.
// Here the cycle is cut at places spread over the symbols (CutCycle) and kLanes pieces are
// followed at once (FollowPieces); a piece ends where the next cut begins. The pieces joined in
// the order they lead to each other (JoinPieces) are the same walk, whatever the successors
// hold: the first starts at `start` and each goes on where the one before stopped.
bool BlockDecode::Walk(uint32_t n, uint32_t start) {
  const uint32_t segments = CutCycle(n, start);
  return FollowPieces(n, start, segments) && JoinPieces(n, segments);
}

namespace {

// The pieces' starts: `segments` symbols `stride` apart from `start` on, round the block.
struct Cuts {
  uint32_t n;
  uint32_t start;
  uint32_t segments;
  uint32_t stride;
  uint32_t at(uint32_t j) const { return static_cast<uint32_t>((uint64_t{start} + uint64_t{j} * stride) % n); }
  // The piece that starts at `pos`, or kNoSegment.
  uint32_t segment_at(uint32_t pos) const {
    const uint32_t d = pos >= start ? pos - start : pos + n - start;
    return d % stride == 0 && d / stride < segments ? d / stride : kNoSegment;
  }
};

Cuts CutsOf(uint32_t n, uint32_t start, uint32_t segments) { return Cuts{n, start, segments, n / segments}; }

}  // namespace

// Marks the symbols where pieces begin; returns how many pieces there are.
uint32_t BlockDecode::CutCycle(uint32_t n, uint32_t start) {
  uint32_t segments = n / kLeastSegment + 1;
  if (segments > kMostSegments) segments = kMostSegments;
  const Cuts cuts = CutsOf(n, start, segments);
  uint32_t* next = next_.get();
  for (uint32_t j = 0; j < segments; ++j) next[cuts.at(j)] |= kCut;
  return segments;
}

// Follows every piece to the next cut, kLanes at once, each piece's bytes in a chain of chunks.
bool BlockDecode::FollowPieces(uint32_t n, uint32_t start, uint32_t segments) {
  const Cuts cuts = CutsOf(n, start, segments);
  const uint32_t* next = next_.get();
  const uint32_t pool = n / kChunk + segments + 1;
  unsigned char* scratch = scratch_.get();
  uint32_t* chunk_next = chunk_next_.get();
  Segment* pieces = segments_.get();
  uint32_t used = 0;

  struct Lane {
    uint32_t pos;
    uint32_t segment;
    uint32_t chunk;
    uint32_t length;
    unsigned char* out;
    unsigned char* end;
  };
  std::array<Lane, kLanes> lanes;
  int active = 0;
  uint32_t started = 0;
  // The lane's next piece, its first byte taken: kBegun, or kNoneLeft, or kNoRoom when no chunk
  // is left (the walk went round without meeting a cut).
  enum Begin { kBegun, kNoneLeft, kNoRoom };
  auto begin_piece = [&](Lane& lane) {
    if (started == segments) return kNoneLeft;
    if (used == pool) return kNoRoom;
    lane.segment = started++;
    lane.chunk = used++;
    chunk_next[lane.chunk] = kNoSegment;
    pieces[lane.segment].first_chunk = lane.chunk;
    lane.out = scratch + size_t{lane.chunk} * kChunk;
    lane.end = lane.out + kChunk;
    const uint32_t e = next[cuts.at(lane.segment)];
    *lane.out++ = static_cast<unsigned char>(e);
    lane.length = 1;
    lane.pos = (e >> 8) & kIndexMask;
    return kBegun;
  };
  for (Begin b = kBegun; active < kLanes;) {
    b = begin_piece(lanes[static_cast<size_t>(active)]);
    if (b == kNoRoom) return false;
    if (b == kNoneLeft) break;
    ++active;
  }
  while (active > 0) {
    for (int l = 0; l < active;) {
      Lane& lane = lanes[static_cast<size_t>(l)];
      const uint32_t e = next[lane.pos];
      if (e & kCut) {
        pieces[lane.segment].length = lane.length;
        pieces[lane.segment].successor = cuts.segment_at(lane.pos);
        const Begin b = begin_piece(lane);
        if (b == kNoRoom) return false;
        if (b == kNoneLeft) {
          lanes[static_cast<size_t>(l)] = lanes[static_cast<size_t>(--active)];
          continue;
        }
        ++l;
        continue;
      }
      *lane.out++ = static_cast<unsigned char>(e);
      ++lane.length;
      lane.pos = (e >> 8) & kIndexMask;
      if (lane.out == lane.end) {
        if (used == pool) return false;
        chunk_next[lane.chunk] = used;
        lane.chunk = used++;
        chunk_next[lane.chunk] = kNoSegment;
        lane.out = scratch + size_t{lane.chunk} * kChunk;
        lane.end = lane.out + kChunk;
      }
      ++l;
    }
  }
  return true;
}

// From the first piece on, until the walk is back at `start`: on a cycle of all n symbols that
// is the whole output; on a shorter one (a block of a repeated string) libbzip2 goes round it
// again and again.
bool BlockDecode::JoinPieces(uint32_t n, uint32_t segments) {
  const unsigned char* scratch = scratch_.get();
  const uint32_t* chunk_next = chunk_next_.get();
  const Segment* pieces = segments_.get();
  unsigned char* bytes = bytes_.get();
  uint32_t total = 0;
  uint32_t segment = 0;
  for (uint32_t k = 0;; ++k) {
    if (segment == kNoSegment || k == segments) return false;
    const Segment& piece = pieces[segment];
    if (piece.length > n - total) return false;
    uint32_t left = piece.length;
    for (uint32_t chunk = piece.first_chunk; left > 0; chunk = chunk_next[chunk]) {
      const uint32_t take = left < kChunk ? left : kChunk;
      std::memcpy(bytes + total, scratch + size_t{chunk} * kChunk, take);
      total += take;
      left -= take;
    }
    segment = piece.successor;
    if (segment == 0) break;
  }
  for (uint32_t have = total; have < n;) {
    const uint32_t take = have < n - have ? have : n - have;
    std::memcpy(bytes + have, bytes, take);
    have += take;
  }
  return true;
}

bool BlockDecode::Write(unsigned char* out) const {
  unsigned char* at = out;
  const bool whole = ForEachRun(bytes_.get(), symbols_, [&at](unsigned char b, uint32_t length) {
    if (length == 1) {
      *at++ = b;
    } else {
      std::memset(at, b, length);
      at += length;
    }
  });
  return whole && BlockCrc(out, static_cast<size_t>(output_size_)) == stored_crc_;
}
