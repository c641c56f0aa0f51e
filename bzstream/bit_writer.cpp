// BitWriter: byte-aligned copies where the stream is at a byte boundary, a two-byte shift otherwise.
#include "bzstream/bit_writer.h"

#include "bzstream/stream_marks.h"

void BitWriter::Put(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (used_ == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<unsigned char>(0x80 >> used_);
    used_ = (used_ + 1) & 7;
  }
}

void BitWriter::Append(const unsigned char* bits, uint64_t count) {
  size_t whole = static_cast<size_t>(count / 8);
  int rest = static_cast<int>(count % 8);
  if (whole > 0) {
    if (used_ == 0) {
      bytes_.insert(bytes_.end(), bits, bits + whole);
    } else {
      // Each output byte takes the low bits of one input byte and the high bits of the next.
      const int shift = used_;
      size_t at = bytes_.size() - 1;
      bytes_.resize(at + whole + 1);
      unsigned char* out = bytes_.data() + at;
      out[0] = static_cast<unsigned char>(out[0] | (bits[0] >> shift));
      for (size_t k = 1; k < whole; ++k)
        out[k] = static_cast<unsigned char>((bits[k - 1] << (8 - shift)) | (bits[k] >> shift));
      out[whole] = static_cast<unsigned char>(bits[whole - 1] << (8 - shift));
    }
  }
  if (rest > 0) Put(bits[whole] >> (8 - rest), rest);
}

void BitWriter::AppendFrom(const unsigned char* data, uint64_t from_bit, uint64_t count) {
  data += from_bit / 8;
  const int skip = static_cast<int>(from_bit % 8);
  if (skip != 0) {
    // The rest of the first byte bit by bit; the source is byte-aligned after it.
    const int head =
        static_cast<int>(count < static_cast<uint64_t>(8 - skip) ? count : static_cast<uint64_t>(8 - skip));
    Put(static_cast<uint32_t>(data[0] >> (8 - skip - head)) & ((1u << head) - 1), head);
    count -= static_cast<uint64_t>(head);
    ++data;
  }
  if (count > 0) Append(data, count);
}

void BitWriter::Pad() { used_ = 0; }

void BitWriter::DropComplete() {
  if (used_ == 0) {
    bytes_.clear();
  } else {
    unsigned char last = bytes_.back();
    bytes_.assign(1, last);
  }
}

void PutStreamHeader(BitWriter& w, unsigned level) {
  w.Put(0x425a68, 24);  // "BZh"
  w.Put('0' + level, 8);
}

void PutStreamEnd(BitWriter& w, uint32_t combined_crc) {
  w.Put(static_cast<uint32_t>(kEndMagic >> 24), 24);
  w.Put(static_cast<uint32_t>(kEndMagic & 0xffffff), 24);
  w.Put(combined_crc, kCrcBits);
  w.Pad();
}
