// PayloadSource: the parallel decoder first, libbzip2's streaming interface from where it stops.
#include "engine/payload_source.h"

#include <new>

namespace {

constexpr size_t kSequentialChunk = size_t{1} << 20;

}  // namespace

PayloadSource::PayloadSource(const unsigned char* stored, uint32_t stored_size, uint32_t payload_size, unsigned cores)
    : stored_(stored), stored_size_(stored_size), payload_size_(payload_size) {
  if (cores > 1) {
    parallel_.reset(new (std::nothrow) ParallelDecoder(stored, stored_size, cores, true));
  }
}

PayloadSource::~PayloadSource() {
  if (bz_open_) BZ2_bzDecompressEnd(&bz_);
}

bool PayloadSource::Fail() {
  failed_ = true;
  return false;
}

// Hands out `n` decoded bytes; more than payload_size in all is the one call's full buffer.
bool PayloadSource::Hand(const unsigned char* data, size_t n, const unsigned char** out, size_t* size) {
  if (n > payload_size_ - handed_) return Fail();
  handed_ += n;
  *out = data;
  *size = n;
  return true;
}

bool PayloadSource::Next(const unsigned char** data, size_t* size) {
  if (failed_ || ended_) return false;
  if (parallel_) {
    if (NextParallel(data, size)) return true;
    if (failed_ || ended_) return false;
  }
  return NextSequential(data, size);
}

bool PayloadSource::NextParallel(const unsigned char** data, size_t* size) {
  const unsigned char* block = nullptr;
  size_t n = 0;
  for (;;) {
    if (!parallel_->Next(&block, &n)) break;
    if (n != 0) return Hand(block, n, data, size);
  }
  // The stream ended as the one call reads it; or the sequential decoder goes on from here.
  if (parallel_->complete())
    ended_ = true;
  else
    skip_ = parallel_->delivered();
  parallel_.reset();
  return false;
}

bool PayloadSource::NextSequential(const unsigned char** data, size_t* size) {
  if (!bz_open_) {
    if (BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK) return Fail();
    bz_open_ = true;
    bz_.next_in = const_cast<char*>(reinterpret_cast<const char*>(stored_));
    bz_.avail_in = stored_size_;
    try {
      buffer_.resize(kSequentialChunk);
    } catch (...) {
      return Fail();
    }
  }
  for (;;) {
    bz_.next_out = reinterpret_cast<char*>(buffer_.data());
    bz_.avail_out = static_cast<unsigned int>(buffer_.size());
    const unsigned int before_in = bz_.avail_in;
    const int rc = BZ2_bzDecompress(&bz_);
    if (rc != BZ_OK && rc != BZ_STREAM_END) return Fail();
    size_t n = buffer_.size() - bz_.avail_out;
    // Neither input taken nor output made: the stream ends before its end marker.
    if (rc == BZ_OK && n == 0 && bz_.avail_in == before_in) return Fail();
    const unsigned char* at = buffer_.data();
    if (skip_ > 0) {
      const size_t stepped = skip_ < n ? static_cast<size_t>(skip_) : n;
      skip_ -= stepped;
      at += stepped;
      n -= stepped;
    }
    if (rc == BZ_STREAM_END) {
      ended_ = true;
      if (skip_ > 0) return Fail();  // shorter than what was handed out: never so for one stream
    }
    if (n != 0) return Hand(at, n, data, size);
    if (ended_) return false;
  }
}
