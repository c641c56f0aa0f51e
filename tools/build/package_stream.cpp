// PackageStream: digest, compressor, file, header last.
#include "tools/build/package_stream.h"

#include <bzlib.h>

#include <cstring>

#include "engine/package_format.h"
#include "tools/package_writer.h"

namespace {

// Streams a payload into a package file. Small writes collect in a buffer; a full buffer or a
// large write goes to the digest and then to the file, through bzip2 if asked, so the digest
// covers the uncompressed bytes. Open reserves zeroed room for the head, and Finish, called after
// the last Write, fills it in at offset 0 and commits. A failure clears ok_, which refuses further
// writes until Open is called again.
constexpr size_t kGather = 1 << 20;     // small writes are gathered up to this size
constexpr size_t kPassThrough = 65536;  // writes this large go on as they are

}  // namespace

// One bzip2 stream at block size 9, written to the file as it is produced.
class PayloadCompressor {
 public:
  explicit PayloadCompressor(OutputFile* file) : file_(file), out_(1 << 20) {
    // Null allocator fields make libbzip2 use its own, and a null state lets BZ2_bzCompressEnd
    // return harmlessly if the init fails.
    std::memset(&stream_, 0, sizeof stream_);
    ok_ = BZ2_bzCompressInit(&stream_, 9, 0, 0) == BZ_OK;
  }
  ~PayloadCompressor() { BZ2_bzCompressEnd(&stream_); }

  bool Write(const unsigned char* data, size_t size) { return Run(data, size, BZ_RUN); }
  bool Finish() { return Run(nullptr, 0, BZ_FINISH); }
  uint64_t bytes_in() const { return bytes_in_; }
  uint64_t bytes_out() const { return bytes_out_; }

 private:
  bool Run(const unsigned char* data, size_t size, int action) {
    while (ok_) {
      // avail_in is an unsigned int, so a larger size goes in pieces: 2.5 GiB is fed as 1, 1 and
      // 0.5 GiB.
      unsigned piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
      stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
      stream_.avail_in = piece;
      for (;;) {
        stream_.next_out = reinterpret_cast<char*>(out_.data());
        stream_.avail_out = static_cast<unsigned>(out_.size());
        int rc = BZ2_bzCompress(&stream_, action);
        size_t produced = out_.size() - stream_.avail_out;
        if (produced > 0 && !file_->Write(out_.data(), produced)) ok_ = false;
        bytes_out_ += produced;
        if (rc == BZ_STREAM_END) break;
        if (rc != BZ_RUN_OK && rc != BZ_FINISH_OK) ok_ = false;
        // BZ_RUN must stop once the input is used up, because libbzip2 answers a call that can
        // make no progress with BZ_PARAM_ERROR. BZ_FINISH has no input here and goes on until
        // BZ_STREAM_END.
        if (!ok_ || (action == BZ_RUN && stream_.avail_in == 0)) break;
      }
      bytes_in_ += piece;
      data += piece;
      size -= piece;
      if (size == 0) break;
    }
    return ok_;
  }

  OutputFile* file_;
  bz_stream stream_;
  std::vector<unsigned char> out_;
  uint64_t bytes_in_ = 0;
  uint64_t bytes_out_ = 0;
  bool ok_ = false;
};

PackageStream::PackageStream() = default;
PackageStream::~PackageStream() { Discard(); }

bool PackageStream::Open(const std::string& final_path, bool compressed, unsigned /*jobs*/) {
  Discard();
  digest_ = Md5Context();
  payload_bytes_ = 0;
  package_size_ = 0;
  ok_ = file_.Create(final_path);
  // Room for the preamble and header, written once the payload is known.
  unsigned char room[kPreambleSize + kHeaderSize] = {};
  ok_ = ok_ && file_.Write(room, sizeof room);
  file_bytes_ = sizeof room;
  if (ok_ && compressed) compressor_.reset(new PayloadCompressor(&file_));
  pending_.clear();
  pending_.reserve(kGather);
  return ok_;
}

bool PackageStream::Write(const void* data, size_t size) {
  if (!ok_) return false;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  payload_bytes_ += size;
  if (size < kPassThrough) {
    pending_.insert(pending_.end(), p, p + size);
    // The buffer is below kGather before an insert of at most 65535 bytes, so it never holds more
    // than 1114110.
    return pending_.size() < kGather || Flush();
  }
  // Gathered bytes came first, so they must reach the digest and the file before this block.
  if (!Flush()) return false;
  digest_.Update(p, static_cast<uint32_t>(size));
  ok_ = compressor_ ? compressor_->Write(p, size) : file_.Write(p, size);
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
  // Cleared before the tick, so that a callback reading bytes_done() finds these bytes counted.
  pending_.clear();
  if (tick_) tick_();
  return ok_;
}

uint64_t PackageStream::bytes_done() const {
  // Both forms count payload bytes before compression, so the value stays the same when Finish
  // drops the compressor.
  return compressor_ ? compressor_->bytes_in() : payload_bytes_ - pending_.size();
}

bool PackageStream::Finish(uint32_t base_version) {
  if (!Flush()) return false;
  if (compressor_) {
    ok_ = compressor_->Finish();
    // Compressed writes leave file_bytes_ alone, so the whole stream is added once, after its last
    // bytes are out.
    file_bytes_ += compressor_->bytes_out();
  }
  // The head takes the payload size as 32 bits, so a payload of 4 GiB or more is discarded.
  if (!ok_ || payload_bytes_ > UINT32_MAX) {
    Discard();
    return false;
  }
  digest_.Finalize();
  Digest md5;
  digest_.CopyDigest(md5.data());
  unsigned char head[kPreambleSize + kHeaderSize];
  WritePackageHead(head, base_version, compressor_ != nullptr, md5, static_cast<uint32_t>(payload_bytes_));
  ok_ = file_.WriteAt(0, head, sizeof head) && file_.Commit();
  compressor_.reset();
  if (ok_) package_size_ = file_bytes_;
  return ok_;
}

void PackageStream::Discard() {
  // The compressor holds a pointer to file_, so it goes first.
  compressor_.reset();
  file_.Discard();
  ok_ = false;
}
