// ParallelBzip2, first version: one libbzip2 stream fed with BZ_RUN, then BZ_FINISH.
#include "tools/build/parallel_bzip2.h"

#include <bzlib.h>

#include <atomic>
#include <thread>
#include <vector>

// Compresses a byte stream with libbzip2 on the calling thread and hands the output to a sink as
// it appears. Write and Finish set the input and call Pump, which loops until libbzip2 has taken
// it all or ended the stream. A failure is final: it sets failed, and later calls return false, as
// they do after Finish.
struct ParallelBzip2::State {
  Sink sink;
  // Must keep its address while open, since libbzip2 stores a pointer to it and refuses a moved
  // one.
  bz_stream strm{};
  bool open = false;
  bool failed = false;
  bool finished = false;
  std::vector<char> out = std::vector<char>(1 << 20);
  std::atomic<uint64_t> in{0};
  // Stays 0 until Finish succeeds, then equals in.
  std::atomic<uint64_t> done{0};
  std::atomic<uint64_t> written{0};

  // Runs libbzip2 over the pending input with `action`, passing all output to the sink.
  bool Pump(int action) {
    for (;;) {
      strm.next_out = out.data();
      strm.avail_out = static_cast<unsigned>(out.size());
      int rc = BZ2_bzCompress(&strm, action);
      size_t produced = out.size() - strm.avail_out;
      if (produced > 0) {
        if (!sink(reinterpret_cast<const unsigned char*>(out.data()), produced)) return false;
        written += produced;
      }
      if (action == BZ_RUN) {
        if (rc != BZ_RUN_OK) return false;
        // Input taken is not yet output: libbzip2 holds back an unfinished block until more input
        // or BZ_FINISH.
        if (strm.avail_in == 0) return true;
      } else {
        if (rc == BZ_STREAM_END) return true;
        if (rc != BZ_FINISH_OK) return false;
      }
    }
  }
};

ParallelBzip2::ParallelBzip2(unsigned /*jobs*/, Sink sink) : state_(new State) {
  state_->sink = std::move(sink);
  state_->open = BZ2_bzCompressInit(&state_->strm, 9, 0, 0) == BZ_OK;
  state_->failed = !state_->open;
}

ParallelBzip2::~ParallelBzip2() {
  // Only a stream whose init succeeded is ended.
  if (state_->open) BZ2_bzCompressEnd(&state_->strm);
}

bool ParallelBzip2::Write(const unsigned char* data, size_t size) {
  State& s = *state_;
  if (s.failed || s.finished) return false;
  while (size > 0) {
    unsigned piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    s.strm.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    s.strm.avail_in = piece;
    if (!s.Pump(BZ_RUN)) {
      s.failed = true;
      return false;
    }
    data += piece;
    size -= piece;
    s.in += piece;
  }
  return true;
}

bool ParallelBzip2::Finish() {
  State& s = *state_;
  if (s.failed || s.finished) return false;
  s.strm.avail_in = 0;
  if (!s.Pump(BZ_FINISH)) {
    s.failed = true;
    return false;
  }
  s.finished = true;
  s.done = s.in.load();
  return true;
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
  // Empty input still yields a valid 14-byte stream, so an empty result means failure.
  if (!z.Write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) || !z.Finish()) return {};
  return out;
}
