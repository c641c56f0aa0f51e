// A compressed payload decoded front to back without holding it whole: block by block on every
// core (ParallelDecoder), and from the first block that cannot be shown so on, by libbzip2's
// streaming interface through a buffer of its own.
//
// The verdict is the one call's: Succeeded is true exactly when BZ2_bzBuffToBuffDecompress, given a
// buffer of `payload_size` bytes, returns BZ_OK with a length of `payload_size`.
#pragma once

#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/parallel_unpack.h"

class PayloadSource {
 public:
  // `stored` (`stored_size` bytes) must stay valid while the source is used.
  PayloadSource(const unsigned char* stored, uint32_t stored_size, uint32_t payload_size, unsigned cores);
  ~PayloadSource();
  PayloadSource(const PayloadSource&) = delete;
  PayloadSource& operator=(const PayloadSource&) = delete;

  // The next decoded bytes, valid until the next call. False at the end of the stream, once more
  // than `payload_size` bytes would come, and at the first failure.
  bool Next(const unsigned char** data, size_t* size);

  // Once Next has returned false: the stream ended soundly after exactly `payload_size` bytes.
  bool Succeeded() const { return ended_ && !failed_ && handed_ == payload_size_; }

 private:
  bool NextParallel(const unsigned char** data, size_t* size);
  bool NextSequential(const unsigned char** data, size_t* size);
  bool Hand(const unsigned char* data, size_t n, const unsigned char** out, size_t* size);
  bool Fail();

  const unsigned char* stored_;
  uint32_t stored_size_;
  uint32_t payload_size_;
  std::unique_ptr<ParallelDecoder> parallel_;
  uint64_t skip_ = 0;  // bytes the sequential decoder steps over: what the parallel one handed out
  bz_stream bz_{};
  bool bz_open_ = false;
  std::vector<unsigned char> buffer_;
  uint64_t handed_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};
