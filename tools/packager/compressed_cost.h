// What a candidate entry's data costs in the compressed payload, found by compressing it as
// libbzip2 does at the payload's block size (with the payload's own block compressor, which
// writes libbzip2's bytes): all of it when it is small, else pieces of it whose
// compressed size is scaled to the whole. The pieces start at the same places of the new file
// for every candidate of one file (its data from kPieces evenly spaced file positions on), so
// that the candidates are judged on the same parts of the file and differ by their blocks alone.
//
// Bounded time: at most kTrialBytes of a candidate are compressed, however large it is, so a
// file's trials cost a few hundred milliseconds at most on the worker that analyses it. The
// estimate is exact (up to the stream's own framing) for data of kTrialBytes or less, and the
// same bytes always give the same figure, so the choice it feeds never depends on timing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CompressedCost {
 public:
  static constexpr uint64_t kTrialBytes = 256 << 10;
  static constexpr unsigned kPieces = 8;  // the sample of larger data: pieces spread over it

  // Reads `n` bytes of the current part, `from` bytes into it, to `to`; false on failure.
  using PartReader = std::function<bool(uint64_t from, unsigned char* to, size_t n)>;

  // `total`: the size of the candidate's data; `file_size`: the new file's, over which the
  // pieces are spread; `trial`: the bytes to compress at most (kTrialBytes, or fewer where a
  // rough figure does).
  CompressedCost(uint64_t total, uint64_t file_size, uint64_t trial = kTrialBytes);

  // The next `size` bytes of the data, which stand for the file from `position` on (a block's
  // head and its bytes both at the block's start), read through `read` only where the sample
  // needs them. False when `read` fails.
  bool Add(uint64_t position, uint64_t size, const PartReader& read);
  // The same for bytes at hand.
  void Add(uint64_t position, const unsigned char* data, size_t size);

  // The compressed size of everything added, estimated from the sample; call once all `total`
  // bytes are added. 0 for no data.
  uint64_t Cost() const;
  // True when every byte was kept, so that Cost() is the data's own compressed size.
  bool exact() const { return all_; }

 private:
  uint64_t total_;
  uint64_t file_size_;
  uint64_t piece_;     // bytes of each piece
  bool all_;           // small data: all of it is kept
  unsigned next_ = 0;  // the next piece to start
  uint64_t left_ = 0;  // bytes the piece being kept still takes
  std::vector<unsigned char> kept_;
};

// The exact compressed size of data of any size, compressed as it is fed, as the payload's
// compressor would (libbzip2's stream at the payload's block size, BZ_RUN then BZ_FINISH: its
// blocks cut where libbzip2 cuts them and compressed as it does), holding nothing but the
// compressor's own state (a block's bytes and the block compressor's memory). A sample can be
// fooled by data that differs where it does not look; this cannot. With a budget it gives up as
// soon as the output passes it, so that a candidate that costs more than one already known is
// found out after about that many compressed bytes. With `jobs` over 1 the blocks are compressed on that many threads
// (ParallelBzip2, which writes the same bytes), so the figure is the same either way.
class StreamedCost {
 public:
  static constexpr uint64_t kNoBudget = UINT64_MAX;
  explicit StreamedCost(uint64_t budget = kNoBudget, unsigned jobs = 1);
  ~StreamedCost();
  StreamedCost(const StreamedCost&) = delete;
  StreamedCost& operator=(const StreamedCost&) = delete;

  // Compresses the next `size` bytes; false once the output has passed the budget (the rest
  // need not be fed then).
  bool Add(const unsigned char* data, size_t size);
  // The compressed size of everything fed; more than the budget when it was passed.
  uint64_t Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
