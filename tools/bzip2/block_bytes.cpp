// BlockBytes: 4 KiB pieces of one byte value become counts; everything else is copied.
#include "tools/bzip2/block_bytes.h"

#include <cstring>

namespace {
constexpr size_t kPiece = 4096;
}

void BlockBytes::Append(const unsigned char* data, size_t size) {
  size_ += size;
  const unsigned char* copy_from = data;  // bytes not yet copied, up to `data`
  while (size >= kPiece) {
    if (data[0] == data[kPiece - 1] && std::memcmp(data, data + 1, kPiece - 1) == 0) {
      literal_.insert(literal_.end(), copy_from, data);
      if (!runs_.empty() && runs_.back().at == literal_.size() && runs_.back().byte == data[0]) {
        runs_.back().count += kPiece;
      } else {
        runs_.push_back(Run{literal_.size(), data[0], kPiece});
      }
      copy_from = data + kPiece;
    }
    data += kPiece;
    size -= kPiece;
  }
  literal_.insert(literal_.end(), copy_from, data + size);
}

void BlockBytes::Clear(size_t keep_capacity) {
  if (literal_.capacity() > keep_capacity) std::vector<unsigned char>().swap(literal_);
  literal_.clear();
  runs_.clear();
  size_ = 0;
}
