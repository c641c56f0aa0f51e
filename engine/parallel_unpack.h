// Decodes a bzip2 stream on several threads, block by block, with exactly the outcome of the one
// BZ2_bzBuffToBuffDecompress call (small 0, verbosity 0) of the whole stream, or with none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/digest.h"

// Decodes the `stream_size` bytes at `stream` into `out` (`out_size` bytes) on up to `threads`
// worker threads; the caller's thread joins the blocks in order and digests them as they come.
//
// True only when the one call, given the same bytes and a buffer of `out_size` bytes, returns
// BZ_OK with a length of `out_size`: `out` then holds the bytes it would write and `digest` their
// MD5. The stream is cut where the block markers lie; a cut is trusted only because each block,
// decoded on its own (BlockDecode: only what libbzip2 would accept, read as libbzip2 reads it;
// a block it refuses, by libbzip2 as a stream of its own: Libbzip2Block), ends exactly at the
// next marker with its CRC right, the blocks' CRCs fold into the stored combined CRC, the end
// marker follows the last block, and the lengths add up to `out_size`. A stream from any
// compressor is so decoded on every thread.
//
// False when that cannot be shown: a damaged or short stream, a marker found inside a block's
// data, a block over the header's level, memory or a thread that cannot be had. `out` then holds
// anything, and the caller makes the one call, whose outcome stands.
//
// Memory besides `out`, whatever the stream holds: per thread at most two blocks' output of
// 3 MiB each waiting for their place (a block that decodes to more is written in place once the
// blocks before it are joined) and the block decoder's memory (5.6 MB at level 9), and while a
// block is read by libbzip2 its decoder's (3.6 MB) and the block's bits. No exception leaves the
// function.
bool ParallelUnpack(const unsigned char* stream, uint32_t stream_size, unsigned char* out, uint32_t out_size,
                    unsigned threads, Digest* digest);

// The same decoding for a reader that takes the output piece by piece and never holds it whole
// (the toolkit's dry run): each block's output is handed out in stream order as soon as it and
// the blocks before it are decoded, at most two blocks per thread running ahead. A block that
// decodes to more than 3 MiB (long runs, up to 45 MB) ends the decoding there, unless
// `long_blocks` is set: it is then held in a buffer of its own once it is the next to be handed
// out, so that one such block at most is held at a time.
//
// Every piece handed out is what the one call's sequential decoding yields at that point: a
// block is handed out only once it has been decoded on its own as libbzip2 reads it, ending
// exactly at the next marker, with its CRC right. Next returns false at the end and at the first block
// that cannot be shown so (damaged, decoding to more than 3 MiB without `long_blocks`, ...): complete()
// then tells the two apart. At the end, the stream is the one call's success for a buffer of
// delivered() bytes, and its last byte is byte end_byte() - 1 of the input; otherwise the reader
// takes over from delivered() bytes on with a decoder of its own, whose verdict stands.
class ParallelDecoder {
 public:
  ParallelDecoder(const unsigned char* stream, uint32_t stream_size, unsigned threads, bool long_blocks = false);
  ~ParallelDecoder();
  ParallelDecoder(const ParallelDecoder&) = delete;
  ParallelDecoder& operator=(const ParallelDecoder&) = delete;

  // The next block's bytes, valid until the next call or the decoder's end.
  bool Next(const unsigned char** data, size_t* size);
  bool complete() const;
  uint64_t delivered() const;  // bytes handed out so far
  uint64_t end_byte() const;   // once complete: the bytes the one call reads of the input

  struct State;

 private:
  std::unique_ptr<State> state_;
};
