// The single owner of a block obtained with operator new (the decompressed payload).
#pragma once

class ScopedBuffer {
 public:
  ScopedBuffer() = default;
  ScopedBuffer(const ScopedBuffer&) = delete;
  ScopedBuffer& operator=(const ScopedBuffer&) = delete;
  ~ScopedBuffer() { operator delete(block_); }

  // Releases the block held so far, unless it is `block` itself, and holds `block`.
  void Reset(void* block = nullptr) {
    if (block != block_) operator delete(block_);
    block_ = block;
  }

 private:
  void* block_ = nullptr;
};
