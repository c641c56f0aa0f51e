// PackageStream: digest, compressor, file, header last.
#include "tools/packager/package_stream.h"

#include <cstring>

#include "engine/package_format.h"
#include "tools/bzip2/parallel_bzip2.h"
#include "tools/format/package_writer.h"

namespace {

constexpr size_t kGather = 1 << 20;     // small writes are gathered up to this size
constexpr size_t kPassThrough = 65536;  // writes this large go on as they are

}  // namespace

PackageStream::PackageStream() = default;
PackageStream::~PackageStream() { Discard(); }

bool PackageStream::Open(const std::string& final_path, bool compressed, unsigned jobs) {
  Discard();
  digest_ = Md5Context();
  payload_bytes_ = 0;
  package_size_ = 0;
  ok_ = file_.Create(final_path);
  // Room for the preamble and header, written once the payload is known.
  unsigned char room[kPreambleSize + kHeaderSize] = {};
  ok_ = ok_ && file_.Write(room, sizeof room);
  // The count starts at the reserved head, so the later overwrite at offset 0 adds nothing to it.
  file_bytes_ = sizeof room;
  if (ok_ && compressed)
    compressor_.reset(
        new ParallelBzip2(jobs, [this](const unsigned char* data, size_t size) { return file_.Write(data, size); }));
  pending_.clear();
  pending_.reserve(kGather);
  return ok_;
}

bool PackageStream::Write(const void* data, size_t size) {
  if (!ok_) return false;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  payload_bytes_ += size;
  // Gathered bytes count in payload_bytes_ at once but reach the digest and the output only in
  // Flush.
  if (size < kPassThrough) {
    pending_.insert(pending_.end(), p, p + size);
    return pending_.size() < kGather || Flush();
  }
  // Bytes gathered earlier must go out first, or the digest and the payload would lose the order
  // of the writes.
  if (!Flush()) return false;
  digest_.Update(p, static_cast<uint32_t>(size));
  ok_ = compressor_ ? compressor_->Write(p, size) : file_.Write(p, size);
  // With a compressor the output size is not known here; Finish adds it from bytes_out().
  if (!compressor_) file_bytes_ += size;
  if (tick_) tick_();
  return ok_;
}

bool PackageStream::Flush() {
  if (!ok_ || pending_.empty()) return ok_;
  digest_.Update(pending_.data(), static_cast<uint32_t>(pending_.size()));
  ok_ = compressor_ ? compressor_->Write(pending_.data(), pending_.size())
                    : file_.Write(pending_.data(), pending_.size());
  if (!compressor_) file_bytes_ += pending_.size();
  pending_.clear();
  if (tick_) tick_();
  return ok_;
}

// Without a compressor, the payload bytes already passed on: after writes of 70000 and 100 bytes,
// 70100 - 100 = 70000.
uint64_t PackageStream::bytes_done() const {
  return compressor_ ? compressor_->bytes_done() : payload_bytes_ - pending_.size();
}

bool PackageStream::Finish(uint32_t base_version) {
  if (!Flush()) return false;
  if (compressor_) {
    ok_ = compressor_->Finish();
    file_bytes_ += compressor_->bytes_out();
  }
  // The head stores the payload size in 32 bits, so a larger payload is refused before the cast
  // below could cut it.
  if (!ok_ || payload_bytes_ > UINT32_MAX) {
    Discard();
    return false;
  }
  const Digest md5 = digest_.Finish();
  unsigned char head[kPreambleSize + kHeaderSize];
  WritePackageHead(head, base_version, compressor_ != nullptr, md5, static_cast<uint32_t>(payload_bytes_));
  // The head goes in last because it needs the digest and size of the whole payload, and Commit
  // follows only if that write succeeded.
  ok_ = file_.WriteAt(0, head, sizeof head) && file_.Commit();
  compressor_.reset();
  if (ok_) package_size_ = file_bytes_;
  return ok_;
}

void PackageStream::Discard() {
  // The compressor goes before the file because its callback writes to file_. With ok_ false,
  // Write and Finish then fail until the next Open.
  compressor_.reset();
  file_.Discard();
  ok_ = false;
}
