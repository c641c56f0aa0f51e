// ParallelUnpack: the caller's thread finds the block markers and hands each block, between its
// marker and the next, to a worker that decodes it on its own (BlockDecode); the caller's thread
// then joins the blocks' output in order, digests it and checks the CRCs.
#include "engine/parallel_unpack.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "bzstream/bit_reader.h"
#include "bzstream/block_decode.h"
#include "bzstream/magic_scan.h"
#include "bzstream/stream_marks.h"
#include "engine/libbzip2_block.h"
#include "engine/md5.h"
#include "engine/task_runner.h"

namespace {

// Output a block holds while the blocks before it are not joined: its decoded length, known
// before it is written, in a buffer of at least kFirstHold that serves later blocks again, up to
// kMostHeld; a block that decodes to more (long runs: up to 45 MB from 900k symbols) waits for
// its place and is written straight into the output.
constexpr size_t kFirstHold = size_t{1} << 20;
constexpr size_t kMostHeld = size_t{3} << 20;
// No block libbzip2 accepts is longer: 900000 symbols and the end-of-block code of at most 20
// bits each, at most 32767 selectors of up to 7 bits, six tables of 258 code lengths.
constexpr uint64_t kMostBlockBits = uint64_t{3} << 23;
// The marker, the CRC and the randomised flag come first in every block.
constexpr uint64_t kLeastBlockBits = kMagicBits + kCrcBits + 1;
// Each worker keeps its decoder's memory (8.1 MB at level 9) and up to two blocks' output; in a
// 32-bit process more would run out of address space.
constexpr unsigned kMostThreads = sizeof(void*) == 4 ? 32 : 256;

struct Job {
  uint64_t begin = 0;  // the block's bits in the stream, from its marker on
  uint64_t end = 0;    // where the next marker starts
  uint32_t crc = 0;    // as stored after the marker
  std::unique_ptr<unsigned char[]> held;
  size_t held_size = 0;
  uint64_t length = 0;  // bytes decoded
  bool direct = false;  // written straight into the output at its place
};

struct Input {
  const unsigned char* stream;
  uint32_t stream_size;
  unsigned char* out;
  uint32_t out_size;
  unsigned char level;  // the header's '1' to '9'
  bool long_blocks;     // handed out: a block of more than kMostHeld held whole rather than refused
};

class Unpacker {
 public:
  // `out` null: the blocks are only handed out, one by one (NextBlock), never written in place.
  Unpacker(const Input& in, unsigned threads)
      : in_(in),
        most_jobs_(2 * size_t{threads}),
        decoders_(threads + 1),
        pipeline_(threads, [this](Job& job, unsigned worker) { return Decode(job, worker); }) {}
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  // The blocks' output in stream order: each call hands out the next joined block, whose bytes
  // stay valid until the next call (for a block written in place, `direct`, they lie in `out` at
  // its place). False at the end of the stream and once anything has failed; Complete then says
  // which. offset() counts the bytes handed out so far.
  bool NextBlock(const Job** job);
  // After NextBlock returned false: the stream ended after the blocks handed out, its end
  // marker and combined CRC whole and right; nothing failed.
  bool Complete() const;
  uint64_t offset() const { return offset_; }
  // Where the stream's combined CRC ends, once Complete.
  uint64_t end_bit() const { return end_bit_ + kMagicBits + kCrcBits; }

 private:
  bool Dispatch(uint64_t begin, uint64_t end);
  bool JoinFront();
  void Retire();
  bool Broken();
  bool Decode(Job& job, unsigned worker);
  bool DecodeInPlace(Job& job, const BlockDecode& decoder);
  bool DecodeByLibbzip2(Job& job);
  bool Hold(Job& job, uint64_t length);
  bool HoldLong(Job& job, Libbzip2Block* block, size_t written);
  bool WaitForPlace(const Job& job, uint64_t* place);
  // Handed out one by one without long blocks held: a block of more than kMostHeld ends the run.
  bool RefusesLong() const { return in_.out == nullptr && !in_.long_blocks; }

  const Input in_;
  const size_t most_jobs_;

  // The caller's thread only, but for offset_, which a block written in place reads once its
  // turn has come (the caller's thread then waits on that block).
  std::vector<std::pair<std::unique_ptr<unsigned char[]>, size_t>> spare_;  // buffers and their sizes
  // Handed out, the buffer of the last long block, taken by the front block alone (after its turn
  // has come, when the block before it has been retired).
  std::unique_ptr<unsigned char[]> long_spare_;
  size_t long_spare_size_ = 0;
  uint64_t offset_ = 0;
  uint32_t combined_crc_ = 0;
  bool started_ = false;
  bool broken_ = false;  // a failure: no more blocks, not complete
  bool ended_ = false;   // the end marker has been found and dispatched behind the last block
  uint64_t begin_ = 0;   // where the next block to dispatch starts
  uint64_t end_bit_ = 0;

  // One block decoder per worker (0: the caller's thread), each made on its first block.
  std::vector<std::unique_ptr<BlockDecode>> decoders_;
  // Last, so that its threads are gone before anything they use.
  OrderedPipeline<Job> pipeline_;
};

bool Unpacker::NextBlock(const Job** out) {
  if (broken_) return false;
  if (!started_) {
    started_ = true;
    // The first block's marker right after the header; a stream of no blocks is left to the call.
    const MagicAt first = FindMagic(in_.stream, in_.stream_size, kHeaderBits);
    if (first.kind != MagicKind::kBlock || first.bit != kHeaderBits) return Broken();
    begin_ = first.bit;
  } else if (pipeline_.size() > 0) {
    Retire();
  }
  while (!ended_ && pipeline_.size() < most_jobs_) {
    // Every marker after a block's own starts the next block or ends the stream; one inside a
    // block's data makes that block fail to decode, and the whole attempt with it.
    const MagicAt next = FindMagic(in_.stream, in_.stream_size, begin_ + 1);
    if (next.kind == MagicKind::kNone || !Dispatch(begin_, next.bit)) return Broken();
    if (next.kind == MagicKind::kEnd) {
      ended_ = true;
      end_bit_ = next.bit;
    }
    begin_ = next.bit;
  }
  if (pipeline_.size() == 0) return false;  // the end
  if (!JoinFront()) return Broken();
  *out = &pipeline_.front();
  return true;
}

bool Unpacker::Complete() const {
  if (broken_ || !ended_ || pipeline_.size() > 0) return false;
  // The combined CRC stored whole after the end marker.
  if (end_bit_ + kMagicBits + kCrcBits > uint64_t{in_.stream_size} * 8) return false;
  return ReadBits(in_.stream, end_bit_ + kMagicBits, kCrcBits) == combined_crc_;
}

bool Unpacker::Broken() {
  broken_ = true;
  pipeline_.Stop();
  return false;
}

bool Unpacker::Dispatch(uint64_t begin, uint64_t end) {
  if (end - begin < kLeastBlockBits || end - begin > kMostBlockBits) return false;
  std::unique_ptr<Job> job(new (std::nothrow) Job);
  if (!job) return false;
  job->begin = begin;
  job->end = end;
  job->crc = static_cast<uint32_t>(ReadBits(in_.stream, begin + kMagicBits, kCrcBits));
  if (!spare_.empty()) {
    job->held = std::move(spare_.back().first);
    job->held_size = spare_.back().second;
    spare_.pop_back();
  }
  pipeline_.Push(std::move(job));
  return true;
}

bool Unpacker::JoinFront() {
  if (!pipeline_.WaitFront()) return false;
  const Job& job = pipeline_.front();
  if (in_.out != nullptr && job.length > in_.out_size - offset_) return false;
  return true;
}

// The front block has been handed out: its length counts, its CRC folds in, its buffer serves again.
void Unpacker::Retire() {
  const std::unique_ptr<Job> job = pipeline_.PopFront();
  offset_ += job->length;
  combined_crc_ = CombineCrc(combined_crc_, job->crc);
  // A buffer made for one long block serves the next long one: only the front block holds one,
  // and it takes the buffer once this block has been retired.
  if (job->held && job->held_size > kMostHeld) {
    long_spare_ = std::move(job->held);
    long_spare_size_ = job->held_size;
  } else if (job->held) {
    spare_.emplace_back(std::move(job->held), job->held_size);
  }
}

// The block's bits from its marker to the next: BlockDecode takes them only as libbzip2 would
// read them in the whole stream, where the next marker follows them; a block it refuses is
// read by libbzip2 itself, as a stream of its own. A block that decodes to more than kMostHeld
// waits for its place and is written there.
bool Unpacker::Decode(Job& job, unsigned worker) {
  std::unique_ptr<BlockDecode>& own = decoders_[worker];
  if (!own) own.reset(new BlockDecode);
  BlockDecode& decoder = *own;
  if (!decoder.Decode(in_.stream, in_.stream_size, job.begin, job.end, static_cast<unsigned>(in_.level - '0')))
    return DecodeByLibbzip2(job);
  const uint64_t length = decoder.output_size();
  if (length > kMostHeld) return DecodeInPlace(job, decoder);
  if (!Hold(job, length)) return false;
  job.length = length;
  return decoder.Write(job.held.get());
}

// Room for `length` bytes in the job's buffer.
bool Unpacker::Hold(Job& job, uint64_t length) {
  if (job.held_size >= length) return true;
  job.held.reset();
  job.held_size = 0;
  const size_t size = length < kFirstHold ? kFirstHold : static_cast<size_t>(length);
  job.held.reset(new (std::nothrow) unsigned char[size]);
  if (!job.held) return false;
  job.held_size = size;
  return true;
}

// Its turn comes once the caller's thread waits on it: the blocks before it are joined, and
// offset_ stands still until this one is.
bool Unpacker::WaitForPlace(const Job& job, uint64_t* place) {
  if (!pipeline_.WaitForTurn(job)) return false;
  *place = offset_;
  return true;
}

// Handed out block by block, a long block is written into a buffer of its own length instead,
// made only for the front block: at most one such block is held at a time.
bool Unpacker::DecodeInPlace(Job& job, const BlockDecode& decoder) {
  if (RefusesLong()) return false;
  uint64_t place = 0;
  if (!WaitForPlace(job, &place)) return false;
  const uint64_t length = decoder.output_size();
  if (in_.out == nullptr) {
    if (length > SIZE_MAX) return false;
    job.held.reset();
    job.held_size = 0;
    if (long_spare_size_ >= length) {
      job.held = std::move(long_spare_);
      job.held_size = long_spare_size_;
      long_spare_size_ = 0;
    } else {
      long_spare_.reset();
      long_spare_size_ = 0;
      job.held.reset(new (std::nothrow) unsigned char[static_cast<size_t>(length)]);
      if (!job.held) return false;
      job.held_size = static_cast<size_t>(length);
    }
    job.length = length;
    return decoder.Write(job.held.get());
  }
  if (place > in_.out_size || length > in_.out_size - place) return false;
  job.held.reset();
  job.held_size = 0;
  job.direct = true;
  job.length = length;
  return decoder.Write(in_.out + place);
}

// libbzip2 writes into the held buffer; past kMostHeld bytes the block waits for its place,
// where the bytes so far are copied and the rest written.
bool Unpacker::DecodeByLibbzip2(Job& job) {
  Libbzip2Block block;
  if (!block.Start(in_.stream, in_.stream_size, job.begin, job.end, static_cast<unsigned>(in_.level - '0')) ||
      !Hold(job, kMostHeld))
    return false;
  size_t written = 0;
  Libbzip2Block::Result r = block.Inflate(job.held.get(), kMostHeld, &written);
  size_t more = 0;
  // A block of exactly kMostHeld bytes ends with no room more.
  if (r == Libbzip2Block::kFull) r = block.Inflate(nullptr, 0, &more);
  if (r == Libbzip2Block::kEnd) {
    job.length = written;
    return true;
  }
  uint64_t place = 0;
  if (r != Libbzip2Block::kFull || RefusesLong() || !WaitForPlace(job, &place)) return false;
  if (in_.out == nullptr) return HoldLong(job, &block, written);
  if (place > in_.out_size || written > in_.out_size - place) return false;
  unsigned char* at = in_.out + place;
  std::memcpy(at, job.held.get(), written);
  if (block.Inflate(at + written, static_cast<size_t>(in_.out_size - place - written), &more) != Libbzip2Block::kEnd)
    return false;
  job.held.reset();
  job.held_size = 0;
  job.direct = true;
  job.length = written + more;
  return true;
}

// Handed out block by block, the front block's output past kMostHeld grows a buffer of its own,
// doubled as it fills, until libbzip2 has written the block's last byte.
bool Unpacker::HoldLong(Job& job, Libbzip2Block* block, size_t written) {
  size_t size = job.held_size;
  std::unique_ptr<unsigned char[]> held = std::move(job.held);
  job.held_size = 0;
  for (;;) {
    const size_t bigger = size * 2;
    std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[bigger]);
    if (!grown) return false;
    std::memcpy(grown.get(), held.get(), written);
    held = std::move(grown);
    size = bigger;
    size_t more = 0;
    const Libbzip2Block::Result r = block->Inflate(held.get() + written, size - written, &more);
    written += more;
    if (r == Libbzip2Block::kEnd) break;
    if (r != Libbzip2Block::kFull) return false;
  }
  job.held = std::move(held);
  job.held_size = size;
  job.length = written;
  return true;
}

bool Decode(Unpacker& unpacker, const Input& in, Digest* digest) {
  Md5Context md5;
  const Job* job = nullptr;
  while (unpacker.NextBlock(&job)) {
    unsigned char* place = in.out + unpacker.offset();
    if (!job->direct) std::memcpy(place, job->held.get(), static_cast<size_t>(job->length));
    md5.Update(place, static_cast<uint32_t>(job->length));
  }
  if (!unpacker.Complete() || unpacker.offset() != in.out_size) return false;
  *digest = md5.Finish();
  return true;
}

bool UsableStream(const unsigned char* stream, uint32_t stream_size) {
  return stream_size >= 4 && std::memcmp(stream, "BZh", 3) == 0 && stream[3] >= '1' && stream[3] <= '9';
}

unsigned Threads(unsigned threads) { return threads > kMostThreads ? kMostThreads : threads == 0 ? 1 : threads; }

}  // namespace

bool ParallelUnpack(const unsigned char* stream, uint32_t stream_size, unsigned char* out, uint32_t out_size,
                    unsigned threads, Digest* digest) {
  if (out_size == 0 || threads == 0 || !UsableStream(stream, stream_size)) return false;
  try {
    const Input in{stream, stream_size, out, out_size, stream[3], false};
    Unpacker unpacker(in, Threads(threads));
    return Decode(unpacker, in, digest);
  } catch (...) {
    return false;  // memory or a lock that could not be had; the call decides
  }
}

struct ParallelDecoder::State {
  explicit State(const Input& in, unsigned threads) : unpacker(in, threads) {}
  Unpacker unpacker;
};

ParallelDecoder::ParallelDecoder(const unsigned char* stream, uint32_t stream_size, unsigned threads,
                                 bool long_blocks) {
  if (!UsableStream(stream, stream_size)) return;
  try {
    state_.reset(new State(Input{stream, stream_size, nullptr, 0, stream[3], long_blocks}, Threads(threads)));
  } catch (...) {
    state_.reset();
  }
}

ParallelDecoder::~ParallelDecoder() = default;

bool ParallelDecoder::Next(const unsigned char** data, size_t* size) {
  if (!state_) return false;
  try {
    const Job* job = nullptr;
    if (!state_->unpacker.NextBlock(&job)) return false;
    *data = job->held.get();
    *size = static_cast<size_t>(job->length);
    return true;
  } catch (...) {
    state_.reset();
    return false;
  }
}

bool ParallelDecoder::complete() const { return state_ && state_->unpacker.Complete(); }

uint64_t ParallelDecoder::delivered() const { return state_ ? state_->unpacker.offset() : 0; }

uint64_t ParallelDecoder::end_byte() const { return state_ ? (state_->unpacker.end_bit() + 7) / 8 : 0; }
