// CompressBlock: BZ2_bzCompressInit(9, 0, 0) and BZ_FINISH over the block's bytes, then the block's
// bits located by the stream's fixed parts.
#include "tools/bzip2/block_stream.h"

#include <bzlib.h>

#include <cstdlib>
#include <cstring>

BzipArena::~BzipArena() {
  for (Piece& piece : pieces_) std::free(piece.p);
}

void* BzipArena::Take(size_t size) {
  for (Piece& piece : pieces_) {
    if (!piece.taken && piece.size == size) {
      piece.taken = true;
      return piece.p;
    }
  }
  void* p = std::malloc(size);
  if (p != nullptr) pieces_.push_back(Piece{p, size, true});
  return p;
}

// The pointer is the one libbzip2's free callback hands back; it is only compared.
// cppcheck-suppress constParameter
void BzipArena::Give(void* p) {
  for (Piece& piece : pieces_) {
    if (piece.p == p) piece.taken = false;
  }
}

namespace {

void* ArenaTake(void* opaque, int items, int size) {
  return static_cast<BzipArena*>(opaque)->Take(static_cast<size_t>(items) * static_cast<size_t>(size));
}

void ArenaGive(void* opaque, void* p) { static_cast<BzipArena*>(opaque)->Give(p); }

uint64_t BitsAt(const std::vector<unsigned char>& s, uint64_t pos, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i, ++pos) v = (v << 1) | ((s[pos / 8] >> (7 - pos % 8)) & 1);
  return v;
}

// The compress.c layout: "BZh9" (32 bits), per block the 48-bit marker 0x314159265359 and the
// block CRC, at the end the 48-bit marker 0x177245385090, the combined CRC (for one block, the
// block's own CRC) and zero bits up to a byte boundary.
constexpr uint64_t kBlockMarker = 0x314159265359ull;
constexpr uint64_t kEndMarker = 0x177245385090ull;

bool LocateBits(CompressedBlock& block) {
  const std::vector<unsigned char>& s = block.stream;
  if (s.size() < 4 + 10 + 10 || std::memcmp(s.data(), "BZh9", 4) != 0) return false;
  if (BitsAt(s, 32, 48) != kBlockMarker) return false;
  block.crc = static_cast<uint32_t>(BitsAt(s, 80, 32));
  const uint64_t total = uint64_t{s.size()} * 8;
  // The padding is 0 to 7 bits; the marker is not periodic, so only one length fits.
  for (uint64_t pad = 0; pad < 8; ++pad) {
    uint64_t end = total - pad;
    if (BitsAt(s, end, static_cast<int>(pad)) != 0) continue;
    if (BitsAt(s, end - 80, 48) != kEndMarker || BitsAt(s, end - 32, 32) != block.crc) continue;
    block.bit_count = end - 80 - 32;
    return true;
  }
  return false;
}

}  // namespace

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
  bz_stream strm{};
  strm.bzalloc = ArenaTake;
  strm.bzfree = ArenaGive;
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
  return LocateBits(out);
}
