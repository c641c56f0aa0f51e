// Libbzip2Block: the rebuilt one-block stream, read by libbzip2's streaming decoder.
#include "engine/libbzip2_block.h"

#include <new>

#include "bzstream/bit_reader.h"
#include "bzstream/bit_writer.h"
#include "bzstream/stream_marks.h"

Libbzip2Block::~Libbzip2Block() { End(); }

void Libbzip2Block::End() {
  if (open_) BZ2_bzDecompressEnd(&bz_);
  open_ = false;
}

bool Libbzip2Block::Start(const unsigned char* data, size_t size, uint64_t begin, uint64_t end, unsigned level) {
  End();
  if (level < 1 || level > 9 || begin > end || end - begin < kMagicBits + kCrcBits || end > uint64_t{size} * 8)
    return false;
  try {
    BitWriter w;
    w.Reserve(static_cast<size_t>((end - begin) / 8 + 32));
    PutStreamHeader(w, level);
    w.AppendFrom(data, begin, end - begin);
    PutStreamEnd(w, static_cast<uint32_t>(ReadBits(data, begin + kMagicBits, kCrcBits)));
    stream_.assign(w.data(), w.data() + w.complete_bytes());
  } catch (...) {
    return false;
  }
  bz_ = bz_stream{};
  if (BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK) return false;
  open_ = true;
  bz_.next_in = reinterpret_cast<char*>(stream_.data());
  bz_.avail_in = static_cast<unsigned>(stream_.size());
  return true;
}

Libbzip2Block::Result Libbzip2Block::Inflate(unsigned char* out, size_t room, size_t* written) {
  *written = 0;
  if (!open_) return kFault;
  for (;;) {
    // libbzip2 counts the room in an unsigned int.
    const unsigned step = room - *written > 0x40000000u ? 0x40000000u : static_cast<unsigned>(room - *written);
    bz_.next_out = reinterpret_cast<char*>(out + *written);
    bz_.avail_out = step;
    const unsigned read_before = bz_.avail_in;
    const int rc = BZ2_bzDecompress(&bz_);
    *written += step - bz_.avail_out;
    if (rc == BZ_STREAM_END) {
      // The whole rebuilt stream read, nothing after it: the block ended where the next marker starts.
      const bool whole = bz_.avail_in == 0;
      End();
      return whole ? kEnd : kFault;
    }
    if (rc != BZ_OK) break;
    if (*written == room) return kFull;
    // Room left, and libbzip2 took no more input and wrote nothing: the stream ended early.
    if (bz_.avail_out == step && bz_.avail_in == read_before) break;
  }
  End();
  return kFault;
}
