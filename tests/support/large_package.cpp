// LargeFilePackage: the payload cut into runs of kRun bytes; each run of zeros alone is the same
// block, compressed once.
#include "tests/support/large_package.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "bzstream/bit_writer.h"
#include "bzstream/one_block.h"
#include "bzstream/stream_marks.h"
#include "engine/md5.h"
#include "engine/package_format.h"
#include "tools/format/package_writer.h"

namespace {

// 40 MiB of zeros is one block at level 9: runs of 255 bytes take 5 symbols, 822,400 in all.
constexpr uint64_t kRun = uint64_t{40} << 20;
// Zeros are hashed, and files compared, in pieces of 1 MiB, so a file of several GiB needs only
// buffers of this size.
constexpr size_t kZeros = size_t{1} << 20;

// The payload's bytes from `at` on, `n` of them: the head, zeros, the tail.
void PayloadBytes(const unsigned char* head, const LargeFile& f, uint64_t at, size_t n, unsigned char* out) {
  // The piece starts as zeros, then the parts of the head and the tail that fall inside it are
  // laid over. `head` is read only when `at` lies within the head, so a caller that starts at or
  // past kEntryHeadSize may pass null, as HoldsLargeFile does.
  std::memset(out, 0, n);
  const uint64_t end = at + n;
  if (at < kEntryHeadSize)
    std::memcpy(out, head + at, static_cast<size_t>(std::min<uint64_t>(end, kEntryHeadSize) - at));
  const uint64_t tail_begin = kEntryHeadSize + f.tail_at;
  const uint64_t tail_end = tail_begin + f.tail.size();
  // The overlap of two half-open ranges. With a tail at 1000 to 1010 and a piece from 1004 to
  // 2004, `from` is 1004 and `to` is 1010: six bytes go from offset 4 of the tail to offset 0 of
  // `out`. Without overlap `from` is not below `to` and nothing is copied.
  const uint64_t from = std::max(at, tail_begin), to = std::min(end, tail_end);
  if (from < to) std::memcpy(out + (from - at), f.tail.data() + (from - tail_begin), static_cast<size_t>(to - from));
}

// Whether the run at `at` (`n` bytes) is zeros alone.
bool ZerosOnly(const LargeFile& f, uint64_t at, uint64_t n) {
  const uint64_t tail_begin = kEntryHeadSize + f.tail_at;
  // A run that only touches the tail, ending where it begins or starting where it ends, still
  // counts as zeros. An empty tail changes no byte, so its position does not matter.
  return at >= kEntryHeadSize && (f.tail.empty() || at + n <= tail_begin || at >= tail_begin + f.tail.size());
}

struct Block {
  std::string stream;  // a one-block stream
  OneBlock where;
};

// Compresses one run by itself and finds where its block lies in the stream. A failure aborts the
// test program, since no usable package could be built from it.
Block CompressRun(const std::vector<unsigned char>& bytes) {
  Block b;
  // On input this is the room for the output: for a run of 40 MiB, 838,860 + 1,048,576 = 1,887,436
  // bytes. The call replaces it with the length written, to which the string is then cut.
  unsigned int size = static_cast<unsigned int>(bytes.size() / 50 + (1 << 20));
  b.stream.resize(size);
  if (BZ2_bzBuffToBuffCompress(&b.stream[0], &size, reinterpret_cast<char*>(const_cast<unsigned char*>(bytes.data())),
                               static_cast<unsigned int>(bytes.size()), 9, 0, 30) != BZ_OK)
    std::abort();
  b.stream.resize(size);
  if (!LocateOneBlock(reinterpret_cast<const unsigned char*>(b.stream.data()), b.stream.size(), &b.where)) std::abort();
  return b;
}

// The MD5 of the file's bytes, or of the whole payload with `head` in front.
void DigestLarge(const LargeFile& f, const unsigned char* head, unsigned char out[16]) {
  Md5Context md5;
  if (head != nullptr) md5.Update(head, kEntryHeadSize);
  const std::vector<unsigned char> zeros(kZeros, 0);
  uint64_t at = 0;
  // `at` counts file bytes, without the head, and is shared by both calls: the first stops at the
  // tail, the second goes on behind it to the end of the file.
  auto zeros_to = [&](uint64_t end) {
    for (; at < end;) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(end - at, kZeros));
      md5.Update(zeros.data(), n);
      at += n;
    }
  };
  zeros_to(f.tail_at);
  md5.Update(f.tail.data(), static_cast<uint32_t>(f.tail.size()));
  at += f.tail.size();
  zeros_to(f.size);
  md5.Finalize();
  md5.CopyDigest(out);
}

}  // namespace

std::string LargeFilePackage(const LargeFile& f) {
  unsigned char file_md5[16];
  // The order is fixed: the entry's head carries the file's MD5, and the payload's MD5 covers that
  // head, so the file is digested first, then the head written, then the payload digested.
  DigestLarge(f, nullptr, file_md5);
  unsigned char head[kEntryHeadSize];
  Digest none{};
  WriteEntryHead(head, f.path, none, DigestFrom(file_md5), static_cast<uint32_t>(f.size),
                 static_cast<uint32_t>(f.size));
  unsigned char payload_md5[16];
  DigestLarge(f, head, payload_md5);
  const uint64_t total = kEntryHeadSize + f.size;

  BitWriter bits;
  bits.Put('B', 8);
  bits.Put('Z', 8);
  bits.Put('h', 8);
  bits.Put('9', 8);
  uint32_t combined = 0;
  // Each run is kRun long except perhaps the last, so at most two zero blocks are ever compressed,
  // however large the file is.
  std::map<uint64_t, Block> zero_blocks;  // by length
  std::vector<unsigned char> run;
  for (uint64_t at = 0; at < total; at += kRun) {
    const uint64_t n = std::min(kRun, total - at);
    // Declared outside the branches because `b` may point to it until the block has been appended.
    Block own;
    const Block* b;
    if (ZerosOnly(f, at, n)) {
      auto it = zero_blocks.find(n);
      if (it == zero_blocks.end()) {
        run.assign(static_cast<size_t>(n), 0);
        it = zero_blocks.emplace(n, CompressRun(run)).first;
      }
      b = &it->second;
    } else {
      run.resize(static_cast<size_t>(n));
      PayloadBytes(head, f, at, static_cast<size_t>(n), run.data());
      own = CompressRun(run);
      b = &own;
    }
    // The 32 bits skipped are the block's own stream header, "BZh9", which the joined stream has
    // once, at its front. Blocks are counted in bits: one may end within a byte, and the next
    // follows without padding.
    bits.AppendFrom(reinterpret_cast<const unsigned char*>(b->stream.data()), 32, b->where.bit_count);
    // The stream's checksum depends on the order of the blocks, so a reused block must be counted
    // again at each place it is written.
    combined = CombineCrc(combined, b->where.crc);
  }
  // The 48-bit end-of-stream mark of bzip2, in two parts, followed by the combined checksum. Only
  // after these is the stream padded to a whole byte, so that complete_bytes() covers its last
  // bits.
  bits.Put(0x1772, 16);
  bits.Put(0x45385090, 32);
  bits.Put(combined, 32);
  bits.Pad();

  std::string package(kPreambleSize + kHeaderSize, '\0');
  WritePackageHead(reinterpret_cast<unsigned char*>(&package[0]), 7178, true, DigestFrom(payload_md5),
                   static_cast<uint32_t>(total));
  package.append(reinterpret_cast<const char*>(bits.data()), bits.complete_bytes());
  return package;
}

bool HoldsLargeFile(const std::string& native, const LargeFile& f) {
  FILE* in = std::fopen(native.c_str(), "rb");
  if (in == nullptr) return false;
  std::vector<unsigned char> got(kZeros), want(kZeros);
  bool same = true;
  uint64_t at = 0;
  while (same && at < f.size) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(f.size - at, kZeros));
    same = std::fread(got.data(), 1, n, in) == n;
    // The file's bytes are the payload's from the head on.
    PayloadBytes(nullptr, f, kEntryHeadSize + at, n, want.data());
    same = same && std::memcmp(got.data(), want.data(), n) == 0;
    at += n;
  }
  // A file with extra bytes behind the expected ones must fail too; a shorter one has already
  // failed at the read. For a size of 0 this is the only check of the content.
  same = same && std::fgetc(in) == EOF;
  std::fclose(in);
  return same;
}
