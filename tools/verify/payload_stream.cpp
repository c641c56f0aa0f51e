// PayloadStream on libbzip2's streaming interface.
#include "tools/verify/payload_stream.h"

#include <algorithm>
#include <climits>

#include "platform/platform.h"

namespace {

// Hands out a payload of known size in order through Next, either straight from the stored bytes
// or from a window (chunk_, buffer_at_, buffer_end_) that Refill moves over decoded bytes. Refill
// takes blocks from the parallel decoder while it delivers and otherwise decodes into buffer_ with
// libbzip2. Skip and Finish draw on Next too, so digest and progress cover the bytes they pass
// over. The first failure sticks and makes Next return 0. Finish comes last, since it closes the
// digest.
constexpr size_t kChunk = 1 << 20;
constexpr uint64_t kProgressStep = 8 << 20;

std::string Describe(int rc) {
  switch (rc) {
    case BZ_DATA_ERROR:
      return "the bzip2 stream is damaged";
    case BZ_DATA_ERROR_MAGIC:
      return "the payload is not a bzip2 stream";
    case BZ_MEM_ERROR:
      return "out of memory while decompressing";
    default:
      return "bzip2 error " + std::to_string(rc);
  }
}

}  // namespace

PayloadStream::PayloadStream(const unsigned char* stored, uint32_t stored_size, bool compressed, uint32_t payload_size,
                             const VerifyProgress* progress, bool digesting)
    : stored_(stored),
      stored_size_(stored_size),
      compressed_(compressed),
      payload_size_(payload_size),
      progress_(progress && *progress ? progress : nullptr),
      digesting_(digesting) {
  if (!compressed_) return;
  if (BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK) {
    Fail("the bzip2 decompressor could not start");
    return;
  }
  bz_open_ = true;
  bz_.next_in = const_cast<char*>(reinterpret_cast<const char*>(stored_));
  bz_.avail_in = stored_size_;
  buffer_.resize(kChunk);
  const unsigned cores = PlatformCoreCount();
  // bz_ is open by now with its input at the first stored byte, and stays untouched while the
  // parallel decoder runs, so the sequential decoder can start over from there.
  if (cores > 1) parallel_.reset(new ParallelDecoder(stored_, stored_size_, cores));
}

PayloadStream::~PayloadStream() {
  if (bz_open_) BZ2_bzDecompressEnd(&bz_);
}

void PayloadStream::Fail(const std::string& why) {
  // The first reason is kept, so a decoding error is not replaced by a later, vaguer message.
  if (failed_) return;
  failed_ = true;
  failure_ = why;
}

// The next chunk; false when nothing more comes.
bool PayloadStream::Refill() {
  if (failed_ || bz_ended_) return false;
  if (parallel_ && RefillParallel()) return true;
  if (bz_ended_) return false;
  // From the point the parallel decoder reached on, the bytes it handed out stepped over.
  while (RefillSequential()) {
    if (skip_ < buffer_end_) {
      buffer_at_ = static_cast<size_t>(skip_);
      skip_ = 0;
      return true;
    }
    // The whole chunk was handed out before. With 1,500,000 bytes delivered and a full first chunk
    // of 1,048,576, skip_ drops to 451,424, and the second chunk is then handed out from that
    // offset.
    skip_ -= buffer_end_;
  }
  return false;
}

// The next block from the parallel decoder. At its end the stream has ended as the one call
// reads it; when it cannot go on, the sequential decoder takes over.
bool PayloadStream::RefillParallel() {
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (parallel_->Next(&data, &size)) {
    chunk_ = data;
    buffer_at_ = 0;
    buffer_end_ = size;
    return true;
  }
  if (parallel_->complete()) {
    bz_ended_ = true;
    trailing_ = static_cast<uint32_t>(stored_size_ - parallel_->end_byte());
  } else {
    skip_ = parallel_->delivered();
  }
  parallel_.reset();
  buffer_at_ = buffer_end_ = 0;
  return false;
}

// Decodes the next chunk into the buffer; false when nothing more comes.
bool PayloadStream::RefillSequential() {
  if (failed_ || bz_ended_) return false;
  bz_.next_out = reinterpret_cast<char*>(buffer_.data());
  bz_.avail_out = static_cast<unsigned int>(buffer_.size());
  while (bz_.avail_out == buffer_.size()) {
    const unsigned int before_in = bz_.avail_in;
    const int rc = BZ2_bzDecompress(&bz_);
    if (rc == BZ_STREAM_END) {
      bz_ended_ = true;
      trailing_ = bz_.avail_in;
      break;
    }
    if (rc != BZ_OK) {
      Fail(Describe(rc));
      return false;
    }
    // Neither input taken nor output made: the stream ends before its end marker.
    if (bz_.avail_out == buffer_.size() && bz_.avail_in == before_in) {
      Fail("the bzip2 stream ends early");
      return false;
    }
  }
  chunk_ = buffer_.data();
  buffer_at_ = 0;
  buffer_end_ = buffer_.size() - bz_.avail_out;
  // An end marker reached without new output leaves 0 bytes, which reads as the end of the stream
  // and not as a failure.
  return buffer_end_ != 0;
}

ByteSource PayloadStream::source() {
  ByteSource s;
  s.next = [](void* self, const unsigned char** data, uint64_t max) {
    return static_cast<PayloadStream*>(self)->Next(data, max);
  };
  s.context = this;
  return s;
}

size_t PayloadStream::Next(const unsigned char** data, uint64_t max) {
  const uint64_t left = payload_size_ - handed_;
  if (failed_ || left == 0 || max == 0) return 0;
  size_t n;
  if (!compressed_) {
    *data = stored_ + handed_;
    n = static_cast<size_t>(std::min<uint64_t>({left, max, kChunk}));
  } else {
    if (buffer_at_ == buffer_end_ && !Refill()) {
      if (!failed_)
        Fail("the stream yields " + std::to_string(handed_) + " bytes, payload_size is " +
             std::to_string(payload_size_));
      return 0;
    }
    *data = chunk_ + buffer_at_;
    // Capping at `left` leaves surplus bytes in the window, where Finish finds them: with
    // payload_size 100 and a block of 130, buffer_at_ stops at 100 while buffer_end_ is 130.
    n = static_cast<size_t>(std::min<uint64_t>({left, max, buffer_end_ - buffer_at_}));
    buffer_at_ += n;
  }
  if (digesting_) md5_.Update(*data, static_cast<uint32_t>(n));
  handed_ += n;
  // The second condition reports the end even when the last step is short: 20 MiB stored, read in
  // full chunks, reports at 8, 16 and 20 MiB.
  if (progress_ && (handed_ - last_progress_ >= kProgressStep || handed_ == payload_size_)) {
    last_progress_ = handed_;
    (*progress_)(handed_, payload_size_);
  }
  return n;
}

bool PayloadStream::Skip(uint64_t n) {
  while (n > 0) {
    const unsigned char* data;
    size_t got = Next(&data, n);
    if (got == 0) return false;
    n -= got;
  }
  return true;
}

bool PayloadStream::Finish() {
  Skip(payload_size_ - handed_);
  if (failed_) return false;
  if (compressed_) {
    // Exactly payload_size bytes so far: the stream must end here, yielding nothing more.
    if (buffer_at_ != buffer_end_ || (!bz_ended_ && Refill())) {
      Fail("the stream yields more than payload_size (" + std::to_string(payload_size_) + ") bytes");
      return false;
    }
    if (failed_) return false;
  }
  digest_bytes_ = md5_.Finish();
  return true;
}
