// Packages of a large payload made in seconds and a few kilobytes: one whole-file entry of zeros
// with a few bytes of its own near its end, compressed as one bzip2 block of zeros written again
// and again between the blocks that hold the entry's head and the changed bytes.
#pragma once

#include <cstdint>
#include <string>

struct LargeFile {
  std::string path;      // the entry's path, code page 936, backslash separated
  uint64_t size = 0;     // the file's bytes: at most 4 GiB - 1 - 300, the payload's range
  std::string tail;      // bytes that replace zeros at `tail_at`
  uint64_t tail_at = 0;  // within the file; tail_at + tail.size() <= size
};

// A compressed package for base version 0.7.178 whose payload is the one whole-file entry of
// `file`, with its digests right.
std::string LargeFilePackage(const LargeFile& file);

// Whether the file at the native path `native` holds exactly what `file` describes; read in
// pieces, never held whole.
bool HoldsLargeFile(const std::string& native, const LargeFile& file);
