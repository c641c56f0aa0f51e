// Decodes one block of a bzip2 stream on its own, taking from libbzip2 only what it would accept.
// The behaviour followed is libbzip2 1.0.8's (BZ2_bzBuffToBuffDecompress, small 0): what it reads,
// what it refuses and what it writes.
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
// stored in the block, as libbzip2 checks after the block's last byte.
//
// Read as libbzip2 reads them: Huffman codes that leave codes unused (a table no selector picks
// whose lengths are all 20, as lbzip2 writes; bits that spell no code are a fault, as there), and
// selectors past the 18002 a block can use (read, checked and dropped). Two kinds of block are
// refused though libbzip2 may read them, and left_to_libbzip2() then says so: a randomised block
// (libbzip2 never writes one) and a Huffman code with more codes than its lengths have room for.
// The caller has libbzip2 decode such a block.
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
  // After Decode returned false: the block is of a kind libbzip2 reads and this decoder does not
  // (randomised, a code over-subscribed); false for a fault libbzip2 would find too.
  bool left_to_libbzip2() const { return left_to_libbzip2_; }
  // Writes the output_size() bytes to `out`; true when their CRC is the one the block stores.
  bool Write(unsigned char* out) const;

  struct Tables;
  class BitIn;
  struct Head;
  struct Segment {
    uint32_t first_chunk;
    uint32_t length;
    uint32_t successor;
  };

 private:
  bool Reserve(uint32_t symbols);
  bool ReadSymbols(BitIn& in, const Head& head, uint32_t most, uint32_t* symbols, uint32_t* counts);
  void LinkSuccessors(uint32_t symbols, const uint32_t* counts);
  bool Walk(uint32_t symbols, uint32_t start);
  uint32_t CutCycle(uint32_t symbols, uint32_t start);
  bool FollowPieces(uint32_t symbols, uint32_t start, uint32_t segments);
  bool JoinPieces(uint32_t symbols, uint32_t segments);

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
  bool left_to_libbzip2_ = false;
};
