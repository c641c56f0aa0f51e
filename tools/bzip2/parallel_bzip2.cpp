// ParallelBzip2: a cutter on the caller's thread splits the input where libbzip2 would close its
// blocks, workers compress the blocks as one-block streams, and the caller's thread joins their
// bit strings in order under one header, with the combined CRC and one end-of-stream marker.
#include "tools/bzip2/parallel_bzip2.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "bzstream/bit_writer.h"
#include "bzstream/stream_marks.h"
#include "engine/task_runner.h"
#include "platform/platform.h"
#include "tools/bzip2/block_bytes.h"
#include "tools/bzip2/block_cutter.h"
#include "tools/bzip2/block_stream.h"

namespace {

struct Block {
  BlockBytes input;
  CompressedBlock output;
};

// Each worker keeps the block encoder's memory of about 7.3 MB (and libbzip2's 7.6 MB once it has
// compressed a repeated string); more workers than this gain nothing and,
// in a 32-bit process, would run out of address space.
constexpr unsigned kMaxJobs = sizeof(void*) == 4 ? 32 : 256;
// Bytes held in flight per block slot. Long runs of one byte are held as counts, but a block of
// shorter runs (255 bytes of one value, then 255 of another...) still holds up to 46 MB; this keeps
// such blocks from multiplying memory by the number of slots. Blocks of ordinary data hold about
// 0.9 to 1 MB, rarely a few MB, so the limit leaves every worker busy on them.
constexpr size_t kInFlightBytesPerSlot = size_t{4} << 20;
// A buffer that grew past this for a block of long runs is released rather than kept for reuse.
constexpr size_t kKeptBufferBytes = size_t{2} << 20;

unsigned JobsOf(unsigned jobs) {
  if (jobs == 0) jobs = PlatformCoreCount();
  return jobs > kMaxJobs ? kMaxJobs : jobs;
}

}  // namespace

struct ParallelBzip2::State {
  explicit State(unsigned jobs, Sink s)
      : sink(std::move(s)),
        max_blocks(2 * size_t{jobs}),
        arenas(jobs + 1),
        pipeline(jobs, [this](Block& block, unsigned worker) { return Compress(block, worker); }) {}

  Sink sink;
  const size_t max_blocks;

  // Caller's thread only.
  BlockCutter cutter;
  std::unique_ptr<Block> filling;
  std::vector<std::unique_ptr<Block>> spare;
  size_t in_flight_bytes = 0;
  BitWriter joiner;
  uint32_t combined_crc = 0;
  bool failed = false;
  bool finished = false;

  std::atomic<uint64_t> in{0};
  std::atomic<uint64_t> done{0};
  std::atomic<uint64_t> written{0};

  // libbzip2's state per worker (0: the caller's thread), each made on its first block.
  std::vector<std::unique_ptr<BzipArena>> arenas;
  // Last, so that its threads are gone before anything they use.
  OrderedPipeline<Block> pipeline;

  bool Compress(Block& block, unsigned worker) {
    std::unique_ptr<BzipArena>& arena = arenas[worker];
    if (!arena) arena.reset(new BzipArena);
    return CompressBlock(block.input, *arena, block.output);
  }

  std::unique_ptr<Block> NewBlock() {
    if (spare.empty()) return std::unique_ptr<Block>(new Block);
    std::unique_ptr<Block> block = std::move(spare.back());
    spare.pop_back();
    return block;
  }

  void Recycle(std::unique_ptr<Block> block) {
    block->input.Clear(kKeptBufferBytes);
    spare.push_back(std::move(block));
  }

  // Hands the filled block to the workers, then joins what is done, waiting while too much is
  // in flight.
  void Dispatch() {
    in_flight_bytes += filling->input.held_bytes();
    pipeline.Push(std::move(filling));
    JoinDone(false);
    while (!failed && (pipeline.size() >= max_blocks ||
                       (pipeline.size() >= 2 && in_flight_bytes > max_blocks * kInFlightBytesPerSlot)))
      JoinDone(true);
  }

  // Joins the finished blocks at the front of the stream; with `wait`, at least one.
  void JoinDone(bool wait) {
    while (!failed && pipeline.size() > 0) {
      if (!wait && !pipeline.FrontDone()) return;
      wait = false;
      const bool ok = pipeline.WaitFront();
      std::unique_ptr<Block> front = pipeline.PopFront();
      in_flight_bytes -= front->input.held_bytes();
      if (!ok) {
        Fail();
        return;
      }
      Join(*front);
      done += front->input.size();
      Recycle(std::move(front));
    }
  }

  void Join(const Block& block) {
    // compress.c folds each block's CRC into the combined one, per block in order.
    combined_crc = CombineCrc(combined_crc, block.output.crc);
    joiner.Append(block.output.stream.data() + 4, block.output.bit_count);
    Flush();
  }

  void Flush() {
    size_t n = joiner.complete_bytes();
    if (n == 0) return;
    if (!sink(joiner.data(), n)) {
      Fail();
      return;
    }
    written += n;
    joiner.DropComplete();
  }

  void Fail() {
    failed = true;
    pipeline.Stop();
  }
};

ParallelBzip2::ParallelBzip2(unsigned jobs, Sink sink) : state_(new State(JobsOf(jobs), std::move(sink))) {
  PutStreamHeader(state_->joiner, 9);
}

ParallelBzip2::~ParallelBzip2() = default;

bool ParallelBzip2::Write(const unsigned char* data, size_t size) {
  State& s = *state_;
  if (s.failed || s.finished) return false;
  while (size > 0 && !s.failed) {
    if (!s.filling) s.filling = s.NewBlock();
    size_t n = s.cutter.Scan(data, size);
    s.filling->input.Append(data, n);
    s.in += n;
    if (n == size) break;
    s.Dispatch();
    // The byte at the cut opens the next block.
    s.filling = s.NewBlock();
    s.filling->input.Append(data + n, 1);
    s.in += 1;
    data += n + 1;
    size -= n + 1;
  }
  return !s.failed;
}

bool ParallelBzip2::Finish() {
  State& s = *state_;
  if (s.failed || s.finished) return false;
  s.finished = true;
  if (s.filling && !s.filling->input.empty()) s.Dispatch();
  while (!s.failed && s.pipeline.size() > 0) s.JoinDone(true);
  if (s.failed) return false;
  // compress.c's stream trailer: the end-of-stream marker, the combined CRC, zero bits to a byte.
  PutStreamEnd(s.joiner, s.combined_crc);
  s.Flush();
  return !s.failed;
}

uint64_t ParallelBzip2::bytes_in() const { return state_->in; }
uint64_t ParallelBzip2::bytes_done() const { return state_->done; }
uint64_t ParallelBzip2::bytes_out() const { return state_->written; }

std::string CompressBzip2(const std::string& bytes, unsigned jobs) {
  std::string out;
  ParallelBzip2 z(jobs, [&out](const unsigned char* data, size_t size) {
    out.append(reinterpret_cast<const char*>(data), size);
    return true;
  });
  if (!z.Write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) || !z.Finish()) return {};
  return out;
}
