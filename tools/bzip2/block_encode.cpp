// EncodeBlock: the first run-length stage and the CRC, the rotations sorted as suffixes of the
// doubled block (divsufsort), then libbzip2's move-to-front, Huffman tables and bit output.
#include "tools/bzip2/block_encode.h"

#include <divsufsort.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "bzstream/block_crc.h"
#include "bzstream/stream_marks.h"

namespace {

constexpr uint32_t kMostSymbols = 900000;  // a block's symbols after the first stage, at most
constexpr int kGroups = 6;
constexpr int kGroupSize = 50;
constexpr int kMostAlphabet = 258;
constexpr int kIterations = 4;
constexpr int kLongestCode = 17;  // libbzip2 writes no longer code since 1.0.3
constexpr int kRunA = 0;
constexpr int kRunB = 1;

// A piece of the arena's memory for as long as the block is encoded.
template <typename T>
class Taken {
 public:
  Taken(BzipArena& arena, size_t count) : arena_(arena), p_(static_cast<T*>(arena.Take(count * sizeof(T)))) {}
  ~Taken() {
    if (p_ != nullptr) arena_.Give(p_);
  }
  Taken(const Taken&) = delete;
  Taken& operator=(const Taken&) = delete;
  T* get() const { return p_; }

 private:
  BzipArena& arena_;
  T* p_;
};

// The first stage, as libbzip2 fills a block: runs of up to 255 equal bytes, each of 1 to 3
// written as itself, of 4 to 255 as 4 bytes and the count beyond 4.
class FirstStage {
 public:
  explicit FirstStage(unsigned char* block) : block_(block) {}

  bool Add(const unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const unsigned c = data[i];
      if (c == run_byte_ && run_length_ < 255) {
        ++run_length_;
      } else {
        if (!Flush()) return false;
        run_byte_ = c;
        run_length_ = 1;
      }
    }
    return true;
  }

  bool AddRun(unsigned char byte, size_t count) {
    while (count > 0) {
      if (byte == run_byte_ && run_length_ < 255) {
        const size_t take = count < 255 - run_length_ ? count : 255 - run_length_;
        run_length_ += static_cast<unsigned>(take);
        count -= take;
      } else {
        if (!Flush()) return false;
        run_byte_ = byte;
        run_length_ = 1;
        --count;
      }
    }
    return true;
  }

  // The pending run into the block; false when the block would pass kMostSymbols.
  bool Flush() {
    if (run_byte_ > 255) return true;
    if (!Write(static_cast<unsigned char>(run_byte_), run_length_)) return false;
    run_byte_ = 256;
    run_length_ = 0;
    return true;
  }

  uint32_t size() const { return size_; }
  uint32_t crc() const { return ~crc_; }
  const std::array<bool, 256>& in_use() const { return in_use_; }

 private:
  // A run of `length` bytes `b`: into the CRC, and as 1 to 3 bytes, or 4 and the count beyond.
  bool Write(unsigned char b, unsigned length) {
    const std::array<uint32_t, 256>& t = crc_table_;
    uint32_t running = crc_;
    for (unsigned k = 0; k < length; ++k) running = (running << 8) ^ t[(running >> 24) ^ b];
    crc_ = running;
    if (size_ + 5 > kMostSymbols) return false;
    in_use_[b] = true;
    block_[size_++] = b;
    if (length > 1) block_[size_++] = b;
    if (length > 2) block_[size_++] = b;
    if (length > 3) {
      block_[size_++] = b;
      in_use_[length - 4] = true;
      block_[size_++] = static_cast<unsigned char>(length - 4);
    }
    return true;
  }

  const std::array<uint32_t, 256>& crc_table_ = BlockCrcTable();
  unsigned char* block_;
  uint32_t size_ = 0;
  unsigned run_byte_ = 256;  // 256: no run yet
  unsigned run_length_ = 0;
  uint32_t crc_ = 0xffffffffu;
  std::array<bool, 256> in_use_{};
};

// True when the n bytes are a shorter string repeated: then some rotations are equal.
bool Repeated(const unsigned char* s, uint32_t n, int32_t* border) {
  // The longest proper border of each prefix (Knuth-Morris-Pratt).
  border[0] = 0;
  for (uint32_t i = 1; i < n; ++i) {
    int32_t k = border[i - 1];
    while (k > 0 && s[i] != s[k]) k = border[k - 1];
    if (s[i] == s[k]) ++k;
    border[i] = k;
  }
  const uint32_t period = n - static_cast<uint32_t>(border[n - 1]);
  return period < n && n % period == 0;
}

// Where the least rotation of the n bytes starts (the two-candidate scan: each mismatch rules out
// the candidate with the greater byte and the k positions after it). The bytes are no string
// repeated, so there is one.
uint32_t LeastRotation(const unsigned char* s, uint32_t n) {
  uint32_t i = 0;
  uint32_t j = 1;
  uint32_t k = 0;
  while (i < n && j < n && k < n) {
    const unsigned char a = s[(i + k) % n];
    const unsigned char b = s[(j + k) % n];
    if (a == b) {
      ++k;
      continue;
    }
    if (a > b) {
      i += k + 1;
    } else {
      j += k + 1;
    }
    if (i == j) ++j;
    k = 0;
  }
  return i < j ? i : j;
}

// Appends bit strings most significant bit first into a buffer sized for the block.
class Bits {
 public:
  explicit Bits(unsigned char* out) : out_(out), at_(out) {}
  // The low `count` bits of `value`, count 1 to 32.
  void Put(uint32_t value, int count) {
    if (count > 24) {
      Put(value >> 16, count - 16);
      Put(value & 0xffff, 16);
      return;
    }
    bits_ = (bits_ << count) | value;
    used_ += count;
    while (used_ >= 8) {
      used_ -= 8;
      *at_++ = static_cast<unsigned char>(bits_ >> used_);
    }
  }
  void Pad() {
    if (used_ > 0) Put(0, 8 - used_);
  }
  size_t bytes() const { return static_cast<size_t>(at_ - out_); }
  uint64_t bit_count() const { return uint64_t{bytes()} * 8 + static_cast<uint64_t>(used_); }

 private:
  unsigned char* out_;
  unsigned char* at_;
  uint64_t bits_ = 0;
  int used_ = 0;
};

// libbzip2's Huffman code lengths: a heap by weight (frequency above, depth below), the two
// lightest joined until one is left; while a code is longer than `longest`, every frequency is
// halved (plus one) and the tree made again.
void CodeLengths(unsigned char* length, const int32_t* freq, int alphabet, int longest) {
  std::array<int32_t, kMostAlphabet + 2> heap;
  std::array<int32_t, kMostAlphabet * 2> weight;
  std::array<int32_t, kMostAlphabet * 2> parent;
  for (int i = 0; i < alphabet; ++i) weight[static_cast<size_t>(i) + 1] = (freq[i] == 0 ? 1 : freq[i]) << 8;
  auto up = [&](int32_t z) {
    const int32_t tmp = heap[static_cast<size_t>(z)];
    while (weight[static_cast<size_t>(tmp)] < weight[static_cast<size_t>(heap[static_cast<size_t>(z >> 1)])]) {
      heap[static_cast<size_t>(z)] = heap[static_cast<size_t>(z >> 1)];
      z >>= 1;
    }
    heap[static_cast<size_t>(z)] = tmp;
  };
  for (;;) {
    int32_t nodes = alphabet;
    int32_t count = 0;
    heap[0] = 0;
    weight[0] = 0;
    parent[0] = -2;
    auto down = [&](int32_t z) {
      const int32_t tmp = heap[static_cast<size_t>(z)];
      for (;;) {
        int32_t y = z << 1;
        if (y > count) break;
        if (y < count && weight[static_cast<size_t>(heap[static_cast<size_t>(y) + 1])] <
                             weight[static_cast<size_t>(heap[static_cast<size_t>(y)])])
          ++y;
        if (weight[static_cast<size_t>(tmp)] < weight[static_cast<size_t>(heap[static_cast<size_t>(y)])]) break;
        heap[static_cast<size_t>(z)] = heap[static_cast<size_t>(y)];
        z = y;
      }
      heap[static_cast<size_t>(z)] = tmp;
    };
    for (int32_t i = 1; i <= alphabet; ++i) {
      parent[static_cast<size_t>(i)] = -1;
      heap[static_cast<size_t>(++count)] = i;
      up(count);
    }
    while (count > 1) {
      const int32_t n1 = heap[1];
      heap[1] = heap[static_cast<size_t>(count--)];
      down(1);
      const int32_t n2 = heap[1];
      heap[1] = heap[static_cast<size_t>(count--)];
      down(1);
      ++nodes;
      parent[static_cast<size_t>(n1)] = parent[static_cast<size_t>(n2)] = nodes;
      const int32_t w1 = weight[static_cast<size_t>(n1)];
      const int32_t w2 = weight[static_cast<size_t>(n2)];
      const int32_t d1 = w1 & 0xff;
      const int32_t d2 = w2 & 0xff;
      weight[static_cast<size_t>(nodes)] =
          static_cast<int32_t>((static_cast<uint32_t>(w1) & 0xffffff00u) + (static_cast<uint32_t>(w2) & 0xffffff00u)) |
          (1 + (d1 > d2 ? d1 : d2));
      parent[static_cast<size_t>(nodes)] = -1;
      heap[static_cast<size_t>(++count)] = nodes;
      up(count);
    }
    bool too_long = false;
    for (int32_t i = 1; i <= alphabet; ++i) {
      int32_t j = 0;
      for (int32_t k = i; parent[static_cast<size_t>(k)] >= 0; k = parent[static_cast<size_t>(k)]) ++j;
      length[i - 1] = static_cast<unsigned char>(j);
      if (j > longest) too_long = true;
    }
    if (!too_long) return;
    for (int32_t i = 1; i <= alphabet; ++i) {
      const int32_t j = 1 + ((weight[static_cast<size_t>(i)] >> 8) / 2);
      weight[static_cast<size_t>(i)] = j << 8;
    }
  }
}

// The symbols after the move-to-front stage, as libbzip2's generateMTFValues writes them.
struct Symbols {
  uint16_t* values;
  uint32_t count = 0;
  int alphabet = 0;
  std::array<int32_t, kMostAlphabet> freq{};
};

// Moves `want`, which the list holds, to its front, those before it one place on; returns where
// it stood. The symbols' and the selectors' move-to-front both take it.
template <size_t N>
size_t BringToFront(std::array<unsigned char, N>& list, unsigned char want) {
  size_t j = 0;
  unsigned char held = list[0];
  while (want != held) {
    ++j;
    const unsigned char next = list[j];
    list[j] = held;
    held = next;
  }
  list[0] = held;
  return j;
}

void MoveToFront(const unsigned char* last, uint32_t n, const std::array<bool, 256>& in_use, Symbols& out) {
  std::array<unsigned char, 256> seq{};
  int used = 0;
  for (int i = 0; i < 256; ++i)
    if (in_use[static_cast<size_t>(i)]) seq[static_cast<size_t>(i)] = static_cast<unsigned char>(used++);
  const int eob = used + 1;
  out.alphabet = used + 2;
  std::array<unsigned char, 256> yy;
  for (int i = 0; i < used; ++i) yy[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
  uint16_t* v = out.values;
  uint32_t wr = 0;
  uint32_t pending = 0;
  auto flush_run = [&] {
    --pending;
    for (;;) {
      const int sym = (pending & 1) ? kRunB : kRunA;
      v[wr++] = static_cast<uint16_t>(sym);
      ++out.freq[static_cast<size_t>(sym)];
      if (pending < 2) break;
      pending = (pending - 2) / 2;
    }
    pending = 0;
  };
  for (uint32_t i = 0; i < n; ++i) {
    const unsigned char c = seq[last[i]];
    if (yy[0] == c) {
      ++pending;
      continue;
    }
    if (pending > 0) flush_run();
    const size_t j = BringToFront(yy, c);
    v[wr++] = static_cast<uint16_t>(j + 1);
    ++out.freq[j + 1];
  }
  if (pending > 0) flush_run();
  v[wr++] = static_cast<uint16_t>(eob);
  ++out.freq[static_cast<size_t>(eob)];
  out.count = wr;
}

// libbzip2's sendMTFValues: the tables, the selectors and the coded symbols.
void SendSymbols(const Symbols& s, const std::array<bool, 256>& in_use, Bits& bits, unsigned char* selector,
                 unsigned char* selector_mtf) {
  constexpr unsigned char kLesserCost = 0;
  constexpr unsigned char kGreaterCost = 15;
  const int alphabet = s.alphabet;
  const uint16_t* mtfv = s.values;
  const int32_t n_mtf = static_cast<int32_t>(s.count);
  std::array<std::array<unsigned char, kMostAlphabet>, kGroups> len;
  for (auto& l : len) l.fill(kGreaterCost);
  const int groups = n_mtf < 200 ? 2 : n_mtf < 600 ? 3 : n_mtf < 1200 ? 4 : n_mtf < 2400 ? 5 : 6;
  {
    int parts = groups;
    int32_t rem = n_mtf;
    int32_t gs = 0;
    while (parts > 0) {
      const int32_t target = rem / parts;
      int32_t ge = gs - 1;
      int32_t a = 0;
      while (a < target && ge < alphabet - 1) a += s.freq[static_cast<size_t>(++ge)];
      if (ge > gs && parts != groups && parts != 1 && ((groups - parts) % 2 == 1))
        a -= s.freq[static_cast<size_t>(ge--)];
      for (int32_t v = 0; v < alphabet; ++v)
        len[static_cast<size_t>(parts - 1)][static_cast<size_t>(v)] = v >= gs && v <= ge ? kLesserCost : kGreaterCost;
      --parts;
      gs = ge + 1;
      rem -= a;
    }
  }
  uint32_t selectors = 0;
  std::array<std::array<int32_t, kMostAlphabet>, kGroups> rfreq;
  for (int iter = 0; iter < kIterations; ++iter) {
    for (int t = 0; t < groups; ++t) rfreq[static_cast<size_t>(t)].fill(0);
    selectors = 0;
    for (int32_t gs = 0; gs < n_mtf; gs += kGroupSize) {
      const int32_t ge = gs + kGroupSize - 1 < n_mtf ? gs + kGroupSize - 1 : n_mtf - 1;
      std::array<uint32_t, kGroups> cost{};
      for (int32_t i = gs; i <= ge; ++i) {
        const uint16_t icv = mtfv[i];
        for (int t = 0; t < groups; ++t) cost[static_cast<size_t>(t)] += len[static_cast<size_t>(t)][icv];
      }
      uint32_t best_cost = 999999999u;
      int best = -1;
      for (int t = 0; t < groups; ++t)
        if (cost[static_cast<size_t>(t)] < best_cost) {
          best_cost = cost[static_cast<size_t>(t)];
          best = t;
        }
      selector[selectors++] = static_cast<unsigned char>(best);
      for (int32_t i = gs; i <= ge; ++i) ++rfreq[static_cast<size_t>(best)][mtfv[i]];
    }
    for (int t = 0; t < groups; ++t)
      CodeLengths(len[static_cast<size_t>(t)].data(), rfreq[static_cast<size_t>(t)].data(), alphabet, kLongestCode);
  }
  {
    std::array<unsigned char, kGroups> pos;
    for (int i = 0; i < groups; ++i) pos[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    for (uint32_t i = 0; i < selectors; ++i)
      selector_mtf[i] = static_cast<unsigned char>(BringToFront(pos, selector[i]));
  }
  std::array<std::array<uint32_t, kMostAlphabet>, kGroups> code;
  for (int t = 0; t < groups; ++t) {
    const auto& l = len[static_cast<size_t>(t)];
    int lo = 32;
    int hi = 0;
    for (int i = 0; i < alphabet; ++i) {
      if (l[static_cast<size_t>(i)] > hi) hi = l[static_cast<size_t>(i)];
      if (l[static_cast<size_t>(i)] < lo) lo = l[static_cast<size_t>(i)];
    }
    uint32_t vec = 0;
    for (int n = lo; n <= hi; ++n) {
      for (int i = 0; i < alphabet; ++i)
        if (l[static_cast<size_t>(i)] == n) code[static_cast<size_t>(t)][static_cast<size_t>(i)] = vec++;
      vec <<= 1;
    }
  }

  std::array<bool, 16> in_use16{};
  for (size_t i = 0; i < 16; ++i)
    for (size_t j = 0; j < 16; ++j)
      if (in_use[i * 16 + j]) in_use16[i] = true;
  for (size_t i = 0; i < 16; ++i) bits.Put(in_use16[i] ? 1 : 0, 1);
  for (size_t i = 0; i < 16; ++i)
    if (in_use16[i])
      for (size_t j = 0; j < 16; ++j) bits.Put(in_use[i * 16 + j] ? 1 : 0, 1);
  bits.Put(static_cast<uint32_t>(groups), 3);
  bits.Put(selectors, 15);
  for (uint32_t i = 0; i < selectors; ++i) {
    for (unsigned j = 0; j < selector_mtf[i]; ++j) bits.Put(1, 1);
    bits.Put(0, 1);
  }
  for (int t = 0; t < groups; ++t) {
    const auto& l = len[static_cast<size_t>(t)];
    int curr = l[0];
    bits.Put(static_cast<uint32_t>(curr), 5);
    for (int i = 0; i < alphabet; ++i) {
      for (; curr < l[static_cast<size_t>(i)]; ++curr) bits.Put(2, 2);
      for (; curr > l[static_cast<size_t>(i)]; --curr) bits.Put(3, 2);
      bits.Put(0, 1);
    }
  }
  uint32_t sel = 0;
  for (int32_t gs = 0; gs < n_mtf; gs += kGroupSize, ++sel) {
    const int32_t ge = gs + kGroupSize - 1 < n_mtf ? gs + kGroupSize - 1 : n_mtf - 1;
    const auto& l = len[selector[sel]];
    const auto& c = code[selector[sel]];
    for (int32_t i = gs; i <= ge; ++i) bits.Put(c[mtfv[i]], l[mtfv[i]]);
  }
}

}  // namespace

Encoded EncodeBlock(const BlockBytes& input, BzipArena& arena, CompressedBlock& out) {
  if (input.empty()) return Encoded::kFailed;
  // The block, its suffix array once turned (the rotations' order), the last column of the
  // sorted rotations and the symbols after the move-to-front stage.
  Taken<unsigned char> bytes(arena, kMostSymbols);
  Taken<int32_t> order(arena, kMostSymbols);
  Taken<unsigned char> last(arena, kMostSymbols);
  Taken<uint16_t> values(arena, kMostSymbols + 1);
  Taken<unsigned char> selector(arena, kMostSymbols / kGroupSize + 2);
  Taken<unsigned char> selector_mtf(arena, kMostSymbols / kGroupSize + 2);
  if (!bytes.get() || !order.get() || !last.get() || !values.get() || !selector.get() || !selector_mtf.get())
    return Encoded::kFailed;

  unsigned char* block = bytes.get();
  FirstStage stage(block);
  const std::vector<unsigned char>& literal = input.literal();
  size_t at = 0;
  for (const BlockBytes::Run& run : input.runs()) {
    if (!stage.Add(literal.data() + at, run.at - at) || !stage.AddRun(run.byte, run.count)) return Encoded::kFailed;
    at = run.at;
  }
  if (!stage.Add(literal.data() + at, literal.size() - at) || !stage.Flush()) return Encoded::kFailed;
  const uint32_t n = stage.size();
  if (n == 0) return Encoded::kFailed;
  if (Repeated(block, n, order.get())) return Encoded::kPeriodic;

  // No two rotations are equal, so one is the least, a Lyndon word: smaller than each of its
  // proper suffixes and with no border. Its suffixes sort as its rotations do (a suffix that is
  // a prefix of another comes first in both orders: what follows it in its rotation, the word's
  // start, is smaller than what follows in the other's, and differs from it within the other's
  // rest). So the block is turned to start there, its suffixes sorted, and each rotation taken
  // back to where it starts in the block.
  const uint32_t turn = LeastRotation(block, n);
  std::rotate(block, block + turn, block + n);
  int32_t* sa = order.get();
  if (divsufsort(block, sa, static_cast<int32_t>(n)) != 0) return Encoded::kFailed;
  const uint32_t original = (n - turn) % n;  // where the block's own start lies in the turned one
  uint32_t origin = 0;
  unsigned char* l = last.get();
  for (uint32_t i = 0; i < n; ++i) {
    const auto p = static_cast<uint32_t>(sa[i]);
    if (p == original) origin = i;
    l[i] = block[p == 0 ? n - 1 : p - 1];
  }

  Symbols symbols;
  symbols.values = values.get();
  MoveToFront(l, n, stage.in_use(), symbols);

  // At most 17 bits a symbol, the tables, selectors and the fixed parts.
  out.stream.resize(size_t{symbols.count} * 17 / 8 + 8192);
  Bits bits(out.stream.data());
  bits.Put(0x425a6839, 32);  // "BZh9"
  bits.Put(static_cast<uint32_t>(kBlockMagic >> 24), 24);
  bits.Put(static_cast<uint32_t>(kBlockMagic & 0xffffff), 24);
  const uint32_t crc = stage.crc();
  bits.Put(crc, 32);
  bits.Put(0, 1);  // not randomised
  bits.Put(origin, 24);
  SendSymbols(symbols, stage.in_use(), bits, selector.get(), selector_mtf.get());
  out.bit_count = bits.bit_count() - kHeaderBits;
  out.crc = crc;
  bits.Put(static_cast<uint32_t>(kEndMagic >> 24), 24);
  bits.Put(static_cast<uint32_t>(kEndMagic & 0xffffff), 24);
  bits.Put(crc, 32);  // the combined CRC of one block
  bits.Pad();
  out.stream.resize(bits.bytes());
  return Encoded::kDone;
}
