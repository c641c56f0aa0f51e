// One block of a bzip2 stream decoded by libbzip2 itself, for the blocks the engine's own block
// decoder leaves to it.
#pragma once

#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The block's bits, from its marker to where the next marker starts, become a stream of their
// own: "BZh" and the level, the block copied bit for bit, the end marker and the block's CRC as
// the combined one. libbzip2 reads that stream to its very end exactly when, in the whole stream,
// it reads the block up to the next marker: up to there the bits are the same. A block that ends
// earlier is followed by bits that hold no marker in the whole stream (the markers are where
// the caller found them); in the rebuilt one they can spell a marker only where the end marker's
// first bits repeat its last three (its only overlap with itself or the block marker), and then
// libbzip2 stops 7 bytes or more short of the end. A block that ends later has too few bits left
// for a marker and a CRC. The output is then the block's bytes in the whole stream, their CRC
// checked against the stored one.
//
// Memory: libbzip2's decoder (about 3.6 MB at level 9) and the rebuilt stream, for as long as
// the object lives. No exception leaves it.
class Libbzip2Block {
 public:
  Libbzip2Block() = default;
  ~Libbzip2Block();
  Libbzip2Block(const Libbzip2Block&) = delete;
  Libbzip2Block& operator=(const Libbzip2Block&) = delete;

  // The block at bits [begin, end) of the `size` bytes at `data`, in a stream of `level` (1 to
  // 9). False when the bits are fewer than a marker and a CRC or lie outside the buffer, or
  // memory cannot be had.
  bool Start(const unsigned char* data, size_t size, uint64_t begin, uint64_t end, unsigned level);

  enum Result {
    kEnd,    // the block is whole and sound: its last byte was written
    kFull,   // `room` bytes were written and the block has more
    kFault,  // libbzip2 refuses the block (or the rebuilt stream's end)
  };
  // Decodes the next bytes of the block into `out`, at most `room`; `written` tells how many.
  // After kFull, the next call goes on where this one stopped.
  Result Inflate(unsigned char* out, size_t room, size_t* written);

 private:
  void End();

  std::vector<unsigned char> stream_;
  bz_stream bz_{};
  bool open_ = false;
};
