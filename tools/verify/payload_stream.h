// A package's uncompressed payload as a stream: the stored bytes in place, or the bzip2 stream
// decoded block by block on every core (the engine's ParallelDecoder), handed out in order, or
// where that cannot go on, one chunk at a time into a buffer of fixed size by libbzip2's
// streaming interface; every byte digested as it passes.
//
// It yields at most `payload_size` bytes, so what a header claims costs no memory; Finish then
// tells whether the payload is exactly what the installer's one-call decompression would
// accept: one stream that ends after exactly `payload_size` bytes.
#pragma once

#include <bzlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/entry_cursor.h"
#include "engine/md5.h"
#include "engine/parallel_unpack.h"
#include "tools/verify/verify_package.h"

class PayloadStream {
 public:
  // `stored` (`stored_size` bytes) must stay valid while the stream is used. A stored payload
  // must be `payload_size` bytes long (the caller checks that first). With `digesting` false the
  // bytes pass undigested (a payload held in memory whose digest is known already).
  PayloadStream(const unsigned char* stored, uint32_t stored_size, bool compressed, uint32_t payload_size,
                const VerifyProgress* progress, bool digesting = true);
  ~PayloadStream();
  PayloadStream(const PayloadStream&) = delete;
  PayloadStream& operator=(const PayloadStream&) = delete;

  // Points `*data` at up to `max` next bytes and returns their number; 0 at the end of the
  // payload or once the stream has failed.
  size_t Next(const unsigned char** data, uint64_t max);

  // The stream as the engine's cursors read it (entry_cursor.h); valid while the stream is.
  ByteSource source();

  // Steps over `n` bytes; false when the payload ends or fails first.
  bool Skip(uint64_t n);

  // Consumes the rest and returns true when the payload is complete: `payload_size` bytes, and
  // for a compressed one a stream that ends right there. Otherwise failure() says why.
  bool Finish();

  const std::string& failure() const { return failure_; }
  uint32_t trailing() const { return trailing_; }  // bytes after the end of the bzip2 stream
  // The digest of the payload; valid after Finish returned true on a digesting stream.
  Digest digest() const { return digest_bytes_; }

 private:
  bool Refill();
  bool RefillParallel();
  bool RefillSequential();
  void Fail(const std::string& why);

  const unsigned char* stored_;
  uint32_t stored_size_;
  bool compressed_;
  uint32_t payload_size_;
  const VerifyProgress* progress_;
  bool digesting_;

  bz_stream bz_{};
  bool bz_open_ = false;
  bool bz_ended_ = false;                      // the stream's end marker has been decoded
  std::unique_ptr<ParallelDecoder> parallel_;  // while it goes on
  uint64_t skip_ = 0;                          // bytes the parallel decoder handed out already
  std::vector<unsigned char> buffer_;
  const unsigned char* chunk_ = nullptr;  // the bytes being handed out: a block's, or buffer_'s
  size_t buffer_at_ = 0, buffer_end_ = 0;

  uint64_t handed_ = 0;  // payload bytes handed out so far
  uint64_t last_progress_ = 0;
  bool failed_ = false;
  std::string failure_;
  uint32_t trailing_ = 0;
  Md5Context md5_;
  Digest digest_bytes_{};
};
