// Compresses a byte stream into one standard bzip2 stream, its 900k blocks on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Bytes in, ONE bzip2 stream out (block size 9, default work factor), byte-identical to what a
// single-threaded libbzip2 writes when it is given the same bytes with BZ_RUN (in any pieces) and
// then BZ_FINISH with no input, as BZ2_bzWrite + BZ2_bzWriteClose and the bzip2 program do.
// (BZ2_bzBuffToBuffCompress, which gives all bytes with BZ_FINISH, differs in one case only: when
// the last byte is the one that would open a new block, it keeps that byte in the block before.)
// The sink is called only from Write and Finish, on the caller's thread, in stream order, as soon
// as each block is joined. Memory stays bounded whatever the input size: at most 2 x jobs blocks
// in flight, each holding about its 900k symbols' worth of bytes (long runs of one byte are held as
// counts; blocks of many shorter runs, up to 46 MB each, are limited to 4 MiB per slot), plus the
// block encoder's 7.3 MB per worker (EncodeBlock) and libbzip2's 7.6 MB more on a worker that has
// had a block of a repeated string.
// Not thread-safe, except bytes_in/bytes_done/bytes_out, which may be polled from any thread.
class ParallelBzip2 {
 public:
  using Sink = std::function<bool(const unsigned char* data, size_t size)>;  // false: the write failed, stop

  ParallelBzip2(unsigned jobs, Sink sink);  // jobs 0: every core the process may use (PlatformCoreCount)
  ~ParallelBzip2();                         // joins workers; a stream not finished is abandoned
  ParallelBzip2(const ParallelBzip2&) = delete;
  ParallelBzip2& operator=(const ParallelBzip2&) = delete;

  bool Write(const unsigned char* data, size_t size);  // false once the sink or libbzip2 failed
  bool Finish();                                       // writes the rest and the end of stream

  uint64_t bytes_in() const;    // accepted by Write
  uint64_t bytes_done() const;  // input bytes whose compressed form has gone to the sink (for progress)
  uint64_t bytes_out() const;   // compressed bytes given to the sink

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The whole stream in memory; empty on failure (a bzip2 stream is never empty).
std::string CompressBzip2(const std::string& bytes, unsigned jobs);
