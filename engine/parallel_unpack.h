// Decodes a bzip2 stream on several threads, block by block, with exactly the outcome of the one
// BZ2_bzBuffToBuffDecompress call (small 0, verbosity 0) of the whole stream, or with none.
#pragma once

#include <cstdint>

// Decodes the `stream_size` bytes at `stream` into `out` (`out_size` bytes) on up to `threads`
// worker threads; the caller's thread joins the blocks in order and digests them as they come.
//
// True only when the one call, given the same bytes and a buffer of `out_size` bytes, returns
// BZ_OK with a length of `out_size`: `out` then holds the bytes it would write and `digest` their
// MD5. The stream is cut where the block markers lie; a cut is trusted only because each block,
// decoded by libbzip2 as a stream of its own at the header's level, ends exactly at the next
// marker with its CRC right, the blocks' CRCs fold into the stored combined CRC, the end marker
// follows the last block, and the lengths add up to `out_size`.
//
// False when that cannot be shown: a damaged or short stream, a marker found inside a block's
// data, a block over the header's level, a randomised block, memory or a thread that cannot be
// had. `out` then holds anything, and the caller makes the one call, whose outcome stands.
//
// Memory besides `out`, whatever the stream holds: per thread at most two blocks' output of
// 4 MiB each waiting for their place (a block that decodes to more is written in place once the
// blocks before it are joined), its input (at most 3 MiB) and libbzip2's state (3.6 MB at
// level 9). No exception leaves the function.
bool ParallelUnpack(const unsigned char* stream, uint32_t stream_size, unsigned char* out, uint32_t out_size,
                    unsigned threads, unsigned char digest[16]);
