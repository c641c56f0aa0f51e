// CompressBlock: the block encoder of our own (libdivsufsort's sort), or for a block it leaves,
// BZ2_bzCompressInit(9, 0, 0) and BZ_FINISH over the block's bytes, then the block's bits
// located by the stream's fixed parts.
#include "tools/bzip2/block_stream.h"

#include <bzlib.h>

#include <cstring>

#include "bzstream/one_block.h"
#include "tools/bzip2/block_encode.h"

namespace {

// Runs libbzip2 over `size` bytes with `action`, growing the output as needed.
bool Feed(bz_stream& strm, const unsigned char* data, size_t size, int action, CompressedBlock& out, size_t& produced) {
  strm.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
  strm.avail_in = static_cast<unsigned>(size);
  for (;;) {
    if (out.stream.size() - produced < 4096) out.stream.resize(out.stream.size() * 2 + 4096);
    strm.next_out = reinterpret_cast<char*>(out.stream.data() + produced);
    strm.avail_out = static_cast<unsigned>(out.stream.size() - produced);
    int rc = BZ2_bzCompress(&strm, action);
    produced = out.stream.size() - strm.avail_out;
    if (action == BZ_RUN) {
      if (rc != BZ_RUN_OK) return false;
      if (strm.avail_in == 0) return true;
    } else {
      if (rc == BZ_STREAM_END) return true;
      if (rc != BZ_FINISH_OK) return false;
    }
  }
}

bool FeedAll(bz_stream& strm, const BlockBytes& input, CompressedBlock& out, size_t& produced) {
  const std::vector<unsigned char>& literal = input.literal();
  unsigned char repeated[1 << 16];
  size_t at = 0;
  for (const BlockBytes::Run& run : input.runs()) {
    if (run.at > at && !Feed(strm, literal.data() + at, run.at - at, BZ_RUN, out, produced)) return false;
    at = run.at;
    std::memset(repeated, run.byte, sizeof(repeated));
    for (size_t left = run.count; left > 0;) {
      size_t n = left < sizeof(repeated) ? left : sizeof(repeated);
      if (!Feed(strm, repeated, n, BZ_RUN, out, produced)) return false;
      left -= n;
    }
  }
  if (literal.size() > at && !Feed(strm, literal.data() + at, literal.size() - at, BZ_RUN, out, produced)) return false;
  // The block never fills within its own bytes, so BZ_RUN has written nothing yet; BZ_FINISH
  // closes the one block and the stream.
  return Feed(strm, nullptr, 0, BZ_FINISH, out, produced);
}

}  // namespace

bool CompressBlock(const BlockBytes& input, BzipArena& arena, CompressedBlock& out) {
  if (input.empty() || input.size() > 0xffffffffu) return false;
  if (EncodeBlock(input, arena, out) == Encoded::kDone) return true;
  return CompressBlockByLibbzip2(input, arena, out);
}

bool CompressBlockByLibbzip2(const BlockBytes& input, BzipArena& arena, CompressedBlock& out) {
  if (input.empty() || input.size() > 0xffffffffu) return false;
  bz_stream strm{};
  strm.bzalloc = BzipArena::Alloc;
  strm.bzfree = BzipArena::Free;
  strm.opaque = &arena;
  if (BZ2_bzCompressInit(&strm, 9, 0, 0) != BZ_OK) return false;
  // A block holds at most 900000 symbols, and bzip2 never writes more than 1% and 600 bytes over.
  size_t symbols = input.size() < 900000 ? input.size() : 900000;
  out.stream.resize(symbols + symbols / 100 + 1024);
  size_t produced = 0;
  bool ok = FeedAll(strm, input, out, produced);
  BZ2_bzCompressEnd(&strm);
  if (!ok) return false;
  out.stream.resize(produced);
  // The block's bits and CRC, found by the stream's fixed parts at both ends.
  OneBlock block;
  if (produced < 4 || std::memcmp(out.stream.data(), "BZh9", 4) != 0 ||
      !LocateOneBlock(out.stream.data(), out.stream.size(), &block))
    return false;
  out.bit_count = block.bit_count;
  out.crc = block.crc;
  return true;
}
