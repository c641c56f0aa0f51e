// SimulateInPlace.
#include "tools/verify/in_place_sim.h"

#include <algorithm>
#include <vector>

#include "engine/md5.h"

namespace {

constexpr size_t kChunk = 1 << 16;

// The result as it is produced, front to back: digested, and written to `out` when given.
class ResultSink {
 public:
  explicit ResultSink(FILE* out) : out_(out) {}
  void Put(const unsigned char* data, size_t n) {
    md5_.Update(data, static_cast<uint32_t>(n));
    if (out_ && std::fwrite(data, 1, n, out_) != n) ok_ = false;
  }
  bool ok() const { return ok_; }
  Md5Bytes Digest() {
    Md5Bytes d;
    md5_.Finalize();
    md5_.CopyDigest(d.data());
    return d;
  }

 private:
  FILE* out_;
  bool ok_ = true;
  Md5Context md5_;
};

// The old file, read once from the front and digested whole.
class OldFile {
 public:
  explicit OldFile(FILE* file) : file_(file), chunk_(kChunk) {}

  // Passes up to `n` old bytes to `sink` (none when null: they are overwritten); returns how
  // many there were before the old end.
  uint64_t Take(uint64_t n, ResultSink* sink) {
    uint64_t taken = 0;
    while (taken < n && !at_end_) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(n - taken, chunk_.size()));
      size_t got = std::fread(chunk_.data(), 1, want, file_);
      if (got < want) {
        at_end_ = true;
        if (std::ferror(file_)) ok_ = false;
      }
      md5_.Update(chunk_.data(), static_cast<uint32_t>(got));
      if (sink) sink->Put(chunk_.data(), got);
      taken += got;
    }
    return taken;
  }
  void TakeRest(ResultSink* sink) {
    while (!at_end_) Take(chunk_.size(), sink);
  }
  bool ok() const { return ok_; }
  Md5Bytes Digest() {
    Md5Bytes d;
    md5_.Finalize();
    md5_.CopyDigest(d.data());
    return d;
  }

 private:
  FILE* file_;
  std::vector<unsigned char> chunk_;
  bool at_end_ = false;
  bool ok_ = true;
  Md5Context md5_;
};

void PutZeros(uint64_t n, ResultSink* sink) {
  static const unsigned char kZeros[kChunk] = {};
  while (n > 0) {
    size_t step = static_cast<size_t>(std::min<uint64_t>(n, kChunk));
    sink->Put(kZeros, step);
    n -= step;
  }
}

}  // namespace

InPlaceResult SimulateInPlace(PayloadStream* stream, const PatchEntry& e, FILE* old_file, FILE* out) {
  InPlaceResult result;
  ResultSink sink(out);
  OldFile old(old_file);
  uint64_t left = e.data_size;
  uint64_t position = 0;  // the writer's file position
  uint64_t produced = 0;  // result bytes passed to the sink
  // The writer reads no block when file_size is 0, and none once the position has reached it.
  while (left > 0 && e.file_size != 0 && position < e.file_size) {
    unsigned char head[kBlockHeadSize];
    if (!stream->Read(head, sizeof head)) return result;
    left -= kBlockHeadSize;
    const uint32_t skip = ReadU32(head);
    const uint32_t length = ReadU32(head + 4);
    const uint64_t start = position + skip;
    position = start + length;
    left -= length;
    if (length == 0) continue;  // a seek alone does not extend the file
    // Old bytes up to the block, zeros where the block lies past the old end.
    const uint64_t kept = old.Take(start - produced, &sink);
    PutZeros(start - produced - kept, &sink);
    // The block's bytes replace as many old ones.
    old.Take(length, nullptr);
    for (uint64_t n = length; n > 0;) {
      const unsigned char* data;
      size_t got = stream->Next(&data, n);
      if (got == 0) return result;
      sink.Put(data, got);
      n -= got;
    }
    produced = position;
  }
  if (!stream->Skip(left)) return result;  // blocks the writer never reads
  old.TakeRest(&sink);
  result.ok = old.ok() && sink.ok();
  result.old_md5 = old.Digest();
  result.new_md5 = sink.Digest();
  return result;
}
