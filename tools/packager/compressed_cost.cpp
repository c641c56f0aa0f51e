// CompressedCost: the sample kept as the data goes by, and its trial compression.
#include "tools/packager/compressed_cost.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tools/bzip2/parallel_bzip2.h"

namespace {

// The payload's block size (900k), which the build's compressor always uses.
constexpr int kBlockSize100k = 9;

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
  bool failed = false;  // libbzip2 failed, which its bounds rule out
  bool ready = false;   // `stream` was set up
  bz_stream stream{};
  std::vector<char> buffer;
  std::unique_ptr<ParallelBzip2> parallel;

  // Counts `n` more bytes of output; false once they pass the budget.
  bool Count(size_t n) {
    out += n;
    over = over || out > budget;
    return !over;
  }

  // Runs libbzip2 until it has taken all the input (BZ_RUN) or ended the stream (BZ_FINISH),
  // counting the output and dropping it.
  bool Run(int action) {
    for (;;) {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<unsigned int>(buffer.size());
      int rc = BZ2_bzCompress(&stream, action);
      if (!Count(buffer.size() - stream.avail_out)) return false;
      if (action == BZ_RUN) {
        if (rc != BZ_RUN_OK) break;
        if (stream.avail_in == 0) return true;
      } else {
        if (rc == BZ_STREAM_END) return true;
        if (rc != BZ_FINISH_OK) break;
      }
    }
    failed = true;
    return false;
  }
};

StreamedCost::StreamedCost(uint64_t budget, unsigned jobs) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.budget = budget;
  if (jobs > 1) {
    s.parallel = std::make_unique<ParallelBzip2>(jobs, [&s](const unsigned char*, size_t n) { return s.Count(n); });
    return;
  }
  s.buffer.resize(64 << 10);
  // workFactor 0 is libbzip2's default, as BZ2_bzBuffToBuffCompress is called with above.
  s.ready = BZ2_bzCompressInit(&s.stream, kBlockSize100k, 0, 0) == BZ_OK;
  s.failed = !s.ready;
}

StreamedCost::~StreamedCost() {
  state_->parallel.reset();  // its workers call Count until they are joined
  if (state_->ready) BZ2_bzCompressEnd(&state_->stream);
}

bool StreamedCost::Add(const unsigned char* data, size_t size) {
  State& s = *state_;
  if (s.over || s.failed) return false;
  if (s.parallel) {
    if (!s.parallel->Write(data, size)) s.failed = !s.over;
    return !s.over && !s.failed;
  }
  // libbzip2 only reads its source, whatever its signature says.
  s.stream.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(data));
  while (size > 0) {
    const size_t n = std::min<size_t>(size, 1u << 30);
    s.stream.avail_in = static_cast<unsigned int>(n);
    if (!s.Run(BZ_RUN)) return false;
    size -= n;
  }
  return true;
}

uint64_t StreamedCost::Finish() {
  State& s = *state_;
  if (!s.over && !s.failed) {
    if (s.parallel) {
      if (!s.parallel->Finish()) s.failed = !s.over;
    } else {
      s.stream.avail_in = 0;
      s.Run(BZ_FINISH);
    }
  }
  // A failure counts as costing more than anything.
  return s.failed ? UINT64_MAX : s.out;
}
