// The package file written as a stream: payload bytes go through the payload digest and the
// compressor (or straight to the file with --stored) as they come; the preamble and header,
// which need the digest and the size, are written last over room kept at the start.
//
// The file is a temporary one beside the final path until Finish renames it into place; a
// stream that is discarded, or destroyed unfinished, leaves nothing behind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/md5.h"
#include "tools/os/os.h"

class ParallelBzip2;

class PackageStream {
 public:
  PackageStream();
  ~PackageStream();
  PackageStream(const PackageStream&) = delete;
  PackageStream& operator=(const PackageStream&) = delete;

  // `jobs` threads compress when `compressed`; false when the temporary file cannot be made.
  bool Open(const std::string& final_path, bool compressed, unsigned jobs);
  // Payload bytes, in order. False once anything failed.
  bool Write(const void* data, size_t size);
  // Ends the payload, writes the header and renames the file into place.
  bool Finish(uint32_t base_version);
  void Discard();
  // Called on the writing thread each time a share of the payload has gone on (every 64 KiB to 1 MiB).
  void SetTick(std::function<void()> tick) { tick_ = std::move(tick); }

  // Payload bytes through the compressor so far (all of them with --stored).
  uint64_t bytes_done() const;
  // The package's size once finished.
  uint64_t package_size() const { return package_size_; }
  // Why the file could not be made or written, with its name, once something failed.
  const std::string& error() const { return file_.error(); }

 private:
  bool Flush();

  OutputFile file_;
  std::unique_ptr<ParallelBzip2> compressor_;
  Md5Context digest_;
  std::vector<unsigned char> pending_;  // small writes (heads) gathered before they go on
  uint64_t payload_bytes_ = 0;
  uint64_t file_bytes_ = 0;
  uint64_t package_size_ = 0;
  bool ok_ = false;
  std::function<void()> tick_;
};
