// CompressedCost: the sample kept as the data goes by, and its trial compression.
#include "tools/packager/compressed_cost.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "bzstream/bzip_arena.h"
#include "bzstream/stream_marks.h"
#include "tools/bzip2/block_bytes.h"
#include "tools/bzip2/block_cutter.h"
#include "tools/bzip2/block_stream.h"
#include "tools/bzip2/parallel_bzip2.h"

namespace {

// The payload's block size (900k), which the build's compressor always uses.
constexpr int kBlockSize100k = 9;
// Bytes that always fit one block of that size.
constexpr size_t kOneBlockBytes = 700000;

// The arenas of the one-block trials. A trial takes one off the shelf and puts it back, so the
// next trial on any worker reuses its memory; there are never more than trials at once. The
// shelf, not a thread_local arena: the destructors of thread_local objects run at thread exit,
// which the Windows build's thread library has been seen to crash in.
class ArenaShelf {
 public:
  std::unique_ptr<BzipArena> Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (arenas_.empty()) return std::make_unique<BzipArena>();
    std::unique_ptr<BzipArena> arena = std::move(arenas_.back());
    arenas_.pop_back();
    return arena;
  }
  void Give(std::unique_ptr<BzipArena> arena) {
    const std::lock_guard<std::mutex> lock(mutex_);
    arenas_.push_back(std::move(arena));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<BzipArena>> arenas_;
};

ArenaShelf& Shelf() {
  static ArenaShelf shelf;
  return shelf;
}

}  // namespace

CompressedCost::CompressedCost(uint64_t total, uint64_t file_size, uint64_t trial)
    : total_(total), file_size_(file_size), piece_(std::max<uint64_t>(trial / kPieces, 1)), all_(total <= trial) {
  kept_.reserve(static_cast<size_t>(std::min<uint64_t>(total, trial)));
}

bool CompressedCost::Add(uint64_t position, uint64_t size, const PartReader& read) {
  if (all_) {
    size_t old = kept_.size();
    kept_.resize(old + static_cast<size_t>(size));
    return size == 0 || read(0, kept_.data() + old, static_cast<size_t>(size));
  }
  uint64_t off = 0;  // into this part
  while (off < size) {
    if (left_ == 0) {
      if (next_ == kPieces) return true;
      const uint64_t start = file_size_ / kPieces * next_;
      if (start >= position + size) return true;  // the next piece starts past this part
      if (start > position + off) off = start - position;
      left_ = piece_;
      ++next_;
    }
    size_t n = static_cast<size_t>(std::min(left_, size - off));
    size_t old = kept_.size();
    kept_.resize(old + n);
    if (!read(off, kept_.data() + old, n)) return false;
    off += n;
    left_ -= n;
    // Sparse data may run past the start of the next piece: that piece goes on from here, so
    // every candidate is sampled by about the trial's size.
    while (next_ < kPieces && file_size_ / kPieces * next_ < position + off) {
      left_ += piece_;
      ++next_;
    }
  }
  return true;
}

void CompressedCost::Add(uint64_t position, const unsigned char* data, size_t size) {
  Add(position, size, [data](uint64_t from, unsigned char* to, size_t n) {
    std::memcpy(to, data + from, n);
    return true;
  });
}

uint64_t CompressedCost::Cost() const {
  if (kept_.empty()) return 0;
  // Data that fits one block (the first stage writes at most 5 symbols for 4 bytes) compressed
  // by the payload's own block compressor, which writes libbzip2's one-block stream byte for byte
  // at a fraction of its time; its memory is kept by the thread for the next trial.
  if (kept_.size() <= kOneBlockBytes) {
    std::unique_ptr<BzipArena> arena = Shelf().Take();
    BlockBytes bytes;
    bytes.Append(kept_.data(), kept_.size());
    CompressedBlock block;
    const bool done = CompressBlock(bytes, *arena, block);
    Shelf().Give(std::move(arena));
    if (done) return block.stream.size() * total_ / kept_.size();
  }
  // libbzip2's own bound on its output: 1% and 600 bytes over the input.
  std::vector<char> out(kept_.size() + kept_.size() / 100 + 601);
  unsigned int out_size = static_cast<unsigned int>(out.size());
  // libbzip2 only reads its source, whatever its signature says.
  char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(kept_.data()));
  if (BZ2_bzBuffToBuffCompress(out.data(), &out_size, in, static_cast<unsigned int>(kept_.size()), kBlockSize100k, 0,
                               0) != BZ_OK)
    return total_;  // cannot happen with that bound; the raw size is the safe figure
  // Integers, so that every build of the toolkit scales alike: out_size < 2^20, total_ < 2^40.
  return out_size * total_ / kept_.size();
}

struct StreamedCost::State {
  uint64_t budget;
  uint64_t out = 0;
  bool over = false;    // the output passed the budget
  bool failed = false;  // the compressor failed, which only a lack of memory can make it
  std::unique_ptr<ParallelBzip2> parallel;
  // One job: the blocks cut as libbzip2 cuts them and compressed on this thread, one by one.
  BlockCutter cutter;
  BlockBytes filling;
  BzipArena arena;
  CompressedBlock block;
  uint64_t bits = kHeaderBits;  // the stream's so far: its header and the blocks compressed

  // Counts `n` more bytes of output; false once they pass the budget.
  bool Count(size_t n) {
    out += n;
    over = over || out > budget;
    return !over;
  }

  // Compresses the block gathered; its bytes count once it is whole, as libbzip2 hands them out.
  bool CloseBlock() {
    if (!CompressBlock(filling, arena, block)) {
      failed = true;
      return false;
    }
    filling.Clear(size_t{2} << 20);
    bits += block.bit_count;
    return CountTo(bits / 8);
  }
  // Counts the stream's bytes up to `bytes`, the header's with the first block's.
  bool CountTo(uint64_t bytes) { return Count(static_cast<size_t>(bytes - out)); }
};

StreamedCost::StreamedCost(uint64_t budget, unsigned jobs) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.budget = budget;
  if (jobs > 1)
    s.parallel = std::make_unique<ParallelBzip2>(jobs, [&s](const unsigned char*, size_t n) { return s.Count(n); });
}

StreamedCost::~StreamedCost() {
  state_->parallel.reset();  // its workers call Count until they are joined
}

bool StreamedCost::Add(const unsigned char* data, size_t size) {
  State& s = *state_;
  if (s.over || s.failed) return false;
  if (s.parallel) {
    if (!s.parallel->Write(data, size)) s.failed = !s.over;
    return !s.over && !s.failed;
  }
  while (size > 0) {
    const size_t taken = s.cutter.Scan(data, size);
    s.filling.Append(data, taken);
    if (taken == size) break;
    // The byte at `taken` opens the next block, once this one is closed.
    if (!s.CloseBlock()) return false;
    s.filling.Append(data + taken, 1);
    data += taken + 1;
    size -= taken + 1;
  }
  return true;
}

uint64_t StreamedCost::Finish() {
  State& s = *state_;
  if (!s.over && !s.failed) {
    if (s.parallel) {
      if (!s.parallel->Finish()) s.failed = !s.over;
    } else if (s.filling.empty() || s.CloseBlock()) {
      // The end marker and the combined CRC, then the last byte's padding.
      s.bits += kMagicBits + kCrcBits;
      s.CountTo((s.bits + 7) / 8);
    }
  }
  // A failure counts as costing more than anything.
  return s.failed ? UINT64_MAX : s.out;
}
