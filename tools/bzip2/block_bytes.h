// The input bytes of one block, with long runs of one byte held as counts rather than bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A block of long runs covers up to 46 MB of input (runs of 255 give 5 symbols each); held as
// bytes, a few such blocks in flight would take hundreds of MB. Whole 4 KiB pieces of one byte
// value are kept as a count instead, so the memory held follows the block's symbols, not its size.
class BlockBytes {
 public:
  struct Run {
    size_t at;  // inserted before literal()[at]
    unsigned char byte;
    size_t count;
  };

  void Append(const unsigned char* data, size_t size);
  void Clear(size_t keep_capacity);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t held_bytes() const { return literal_.size() + runs_.size() * sizeof(Run); }
  const std::vector<unsigned char>& literal() const { return literal_; }
  const std::vector<Run>& runs() const { return runs_; }

 private:
  std::vector<unsigned char> literal_;
  std::vector<Run> runs_;
  size_t size_ = 0;
};
