// Decodes one block of a bzip2 stream on its own, taking from libbzip2 only what it would accept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// One decoder per thread: its working memory (about six bytes per symbol of the header's
// level, 5.6 MB at level 9) is kept from one block to the next.
//
// Decode takes the bits from `begin` (the block's marker) to `end` of the `size` bytes at `data`
// in a stream whose header gives `level` (1 to 9). True only when libbzip2, reading a block at
// `begin` in a stream of that level, reads exactly those bits without finding a fault and would
// write the output_size() bytes that Write then writes. Write returns whether their CRC is the one
// stored in the block, as libbzip2 checks after the block's last byte. Stricter than libbzip2
// where that costs nothing on streams bzip2 writes: a randomised block, a Huffman code that does
// not use all its codes, and more selectors than a block can use are refused, and the caller
// leaves such a stream to libbzip2.
//
// Memory besides the kept working memory: none. No exception leaves it; false when the memory
// cannot be had.
class BlockDecode {
 public:
  BlockDecode();
  ~BlockDecode();
  BlockDecode(const BlockDecode&) = delete;
  BlockDecode& operator=(const BlockDecode&) = delete;

  bool Decode(const unsigned char* data, size_t size, uint64_t begin, uint64_t end, unsigned level);
  uint64_t output_size() const { return output_size_; }
  uint32_t stored_crc() const { return stored_crc_; }
  // Writes the output_size() bytes to `out`; true when their CRC is stored_crc().
  bool Write(unsigned char* out) const;

  struct Tables;
  struct Segment {
    uint32_t first_chunk;
    uint32_t length;
    uint32_t successor;
  };

 private:
  bool Reserve(uint32_t symbols);
  bool Walk(uint32_t symbols, uint32_t start);

  std::unique_ptr<uint32_t[]> next_;          // per symbol: its successor's index above its byte
  std::unique_ptr<unsigned char[]> bytes_;    // the symbols in output order, before the run lengths
  std::unique_ptr<unsigned char[]> scratch_;  // the walk's pieces, in chunks
  std::unique_ptr<uint32_t[]> chunk_next_;    // per chunk: the piece's next chunk
  std::unique_ptr<Segment[]> segments_;
  std::unique_ptr<Tables> tables_;
  uint32_t capacity_ = 0;
  uint32_t symbols_ = 0;
  uint64_t output_size_ = 0;
  uint32_t stored_crc_ = 0;
};

// The CRC of bzip2 blocks over `size` bytes (initial all ones, most significant bit first,
// inverted at the end), as libbzip2 computes it.
uint32_t BlockCrc(const unsigned char* data, size_t size);
