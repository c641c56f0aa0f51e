// ApplyStreamed: the decoded stream cut into pieces, the entries walked over the pieces, a
// checking pass and a writing pass.
#include "engine/streamed_apply.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/block_overlay.h"
#include "engine/entry_cursor.h"
#include "engine/entry_steps.h"
#include "engine/file_helpers.h"
#include "engine/game_dir.h"
#include "engine/link_check.h"
#include "engine/md5.h"
#include "engine/package_check.h"
#include "engine/path_limits.h"
#include "engine/payload_source.h"
#include "engine/report.h"
#include "engine/result_codes.h"
#include "engine/target_check.h"
#include "engine/target_key.h"
#include "engine/texts.h"
#include "engine/whole_file_check.h"
#include "platform/platform.h"

uint32_t held_payload_limit = kHeldPayloadLimit;
void (*between_passes)() = nullptr;

namespace {

// The unit the second pass checks before it writes: the decoded stream from offset 0, cut every
// kPiece bytes, whatever blocks the decoders hand out.
constexpr size_t kPiece = size_t{1} << 20;
// The read buffer an in-place target is laid over through.
constexpr size_t kOldChunk = 256 * 1024;
// What the check of targets that earlier entries write may hold of those entries.
constexpr size_t kMostChained = size_t{32} << 20;

// A 64-bit digest of one piece, to tell the second pass's bytes from the first's: four lanes
// multiplied and rotated over 32-byte stripes, then the tail and the length folded in. Not a
// guard against an adversary, who could change the file itself; against a resource that changed
// or a memory bit that flipped between the passes.
constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kP3 = 0x165667B19E3779F9ull;

inline uint64_t Rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }
inline uint64_t Lane(uint64_t acc, uint64_t word) { return Rotl(acc + word * kP2, 31) * kP1; }
inline uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint64_t PieceDigest(const unsigned char* p, size_t n) {
  uint64_t v[4] = {kP1 + kP2, kP2, 0, 0 - kP1};
  size_t at = 0;
  for (; n - at >= 32; at += 32)
    for (int i = 0; i < 4; ++i) v[i] = Lane(v[i], Load64(p + at + 8 * i));
  uint64_t h = Rotl(v[0], 1) + Rotl(v[1], 7) + Rotl(v[2], 12) + Rotl(v[3], 18);
  h ^= static_cast<uint64_t>(n) * kP3;
  for (; n - at >= 8; at += 8) h = Rotl(h ^ Lane(0, Load64(p + at)), 27) * kP1 + kP3;
  for (; at < n; ++at) h = Rotl(h ^ (p[at] * kP3), 11) * kP1;
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

// The entries of a payload as it streams past, through the engine's cursors: the sink is given
// each head, then an in-place entry's blocks as the block writer reads them (Block, Bytes) or,
// when it asks for them raw (RawBlocks) and for every other entry, the data (Data), then End.
// Head, Data, Block, Bytes and End return false to stop the walk; Fault receives a head, data
// or block record that reaches past what holds it. True when the walk went to the end of the
// payload or of the stream; once `*failed` (the stream's own failure) is set, no entry is ended.
template <class Sink>
bool WalkEntries(EntryCursor* entries, Sink* sink, const bool* failed) {
  for (;;) {
    const EntryStep step = entries->Next();
    if (step == EntryStep::kEnd || step == EntryStep::kStreamFailed) return true;
    if (step == EntryStep::kFault) {
      sink->Fault(entries->fault(), entries->offset(), entries->index(),
                  entries->head_inside() ? entries->entry().head : nullptr);
      return false;
    }
    const PatchEntry& e = entries->entry();
    if (!sink->Head(entries->offset(), entries->index(), e)) return false;
    const unsigned char* data = nullptr;
    if (KindOf(e) == EntryKind::kInPlace && !sink->RawBlocks()) {
      BlockCursor blocks(entries);
      while (blocks.more()) {
        if (!blocks.Next()) {
          if (blocks.stream_failed() || *failed) return true;
          if (blocks.fault() != PayloadFault::kNone) {
            sink->Fault(blocks.fault(), entries->offset(), entries->index(), e.head);
            return false;
          }
          break;
        }
        if (!sink->Block(blocks.block(), blocks.seekable())) return false;
        for (size_t n; (n = blocks.TakeBytes(&data, UINT64_MAX)) != 0;)
          if (!sink->Bytes(data, n)) return false;
      }
    } else {
      for (size_t n; (n = entries->TakeData(&data, UINT64_MAX)) != 0;)
        if (!sink->Data(data, n)) return false;
    }
    if (*failed) return true;
    if (!sink->End()) return false;
  }
}

// The decoded stream in pieces of kPiece bytes: pointing into the decoder's block where a piece
// lies in one, gathered into a buffer of its own where it straddles two.
class Pieces {
 public:
  Pieces(const unsigned char* stored, uint32_t stored_size, uint32_t payload_size)
      : source_(stored, stored_size, payload_size, PlatformCoreCount()), payload_size_(payload_size) {}

  // The next piece; false at the end of the stream or a failure of the decoder.
  bool Next(const unsigned char** piece, size_t* size) {
    const uint64_t want = std::min<uint64_t>(kPiece, payload_size_ - handed_);
    if (want == 0) return false;
    gathered_ = 0;
    while (gathered_ < want) {
      if (at_ == end_) {
        const unsigned char* data = nullptr;
        size_t n = 0;
        if (!source_.Next(&data, &n)) return false;
        block_ = data;
        at_ = 0;
        end_ = n;
      }
      const size_t take = static_cast<size_t>(std::min<uint64_t>(want - gathered_, end_ - at_));
      if (gathered_ == 0 && take == want) {
        *piece = block_ + at_;
      } else {
        if (buffer_.empty()) buffer_.resize(kPiece);
        std::memcpy(buffer_.data() + gathered_, block_ + at_, take);
        *piece = buffer_.data();
      }
      at_ += take;
      gathered_ += take;
    }
    handed_ += want;
    *size = static_cast<size_t>(want);
    return true;
  }

  // Once every piece has been handed out: the one call's verdict on the stream.
  bool Succeeded() {
    const unsigned char* data = nullptr;
    size_t n = 0;
    if (at_ != end_ || source_.Next(&data, &n)) return false;  // more than payload_size
    return source_.Succeeded();
  }

 private:
  PayloadSource source_;
  uint32_t payload_size_;
  uint64_t handed_ = 0;
  const unsigned char* block_ = nullptr;
  size_t at_ = 0, end_ = 0;
  size_t gathered_ = 0;
  std::vector<unsigned char> buffer_;
};

// The first pass's findings, in the order the run reports them.
struct Findings {
  PayloadCheck fault;
  KeptHead fault_head;
  int count = 0;
  bool linked = false;
  const char* link_text = nullptr;
  char link_path[kPathSize] = {};
  bool refused = false;
  uint32_t refused_offset = 0;
  int refused_code = PATCH_OK;
  KeptHead refused_head;
  // The whole files' check before the first write, entry by entry as the heads go by.
  bool whole_refused = false;
  TargetRefusal whole;
  KeptHead whole_head;
  // Targets an earlier entry writes: judged after the pass, on the entries that name them.
  std::unordered_set<std::string> chained_keys;
};

// The first pass's walk: the rules of CheckPayload, the links of RefuseLinks, the count, and the
// targets of CheckTargets as far as they are judged by what is on disk; writes nothing.
class CheckingSink {
 public:
  CheckingSink(const char* dir, Findings* found)
      : dir_(dir), dir_length_(std::strlen(dir)), found_(found), whole_check_(dir), old_chunk_(kOldChunk) {}
  ~CheckingSink() { CloseOld(); }
  CheckingSink(const CheckingSink&) = delete;
  CheckingSink& operator=(const CheckingSink&) = delete;

  void Fault(PayloadFault fault, uint32_t offset, uint32_t index, const unsigned char* head) {
    found_->fault.fault = fault;
    found_->fault.entry_offset = offset;
    found_->fault.entry_index = index;
    if (head != nullptr) found_->fault_head.Keep(head);
  }

  bool Head(uint32_t offset, uint32_t index, const PatchEntry& e) {
    const PayloadFault fault = CheckEntryTarget(e, dir_length_);
    if (fault != PayloadFault::kNone) {
      Fault(fault, offset, index, e.head);
      return false;
    }
    offset_ = offset;
    head_.Keep(e.head);
    kind_ = KindOf(e);
    ++found_->count;
    if (!follow_links && !found_->linked) {
      found_->linked = FindLinkOnEntry(e, dir_, &found_->link_text, found_->link_path);
    }
    // Once the run ends at a link or at a target, no later target is looked at.
    if (!found_->linked && !found_->refused && kind_ != EntryKind::kSkip) TargetHead(e);
    if (!found_->linked && !found_->whole_refused && !whole_check_.Entry(e, offset, &found_->whole)) {
      found_->whole_refused = true;
      found_->whole_head.Keep(e.head);
    }
    return true;
  }

  bool RawBlocks() const { return false; }
  bool Data(const unsigned char*, size_t) { return true; }

  bool Block(const PatchBlock& block, bool seekable) {
    if (!overlay_ || walk_failed_) return true;
    if (!seekable) walk_failed_ = true;
    block_at_ = block.start;
    return true;
  }

  bool Bytes(const unsigned char* bytes, size_t size) {
    if (!overlay_ || walk_failed_) return true;
    overlay_->Put(block_at_, bytes, size);
    block_at_ += size;
    return true;
  }

  bool End() {
    if (overlay_) {
      bool ok = !walk_failed_;
      if (ok) {
        overlay_->Finish();
        ok = overlay_->ok() &&
             ResultIsNew(overlay_->length(), overlay_->result_md5(), head_.entry().file_size, head_.entry().new_md5);
      }
      CloseOld();
      if (!ok) Refuse(PATCH_E_UPDATE);
    }
    return true;
  }

 private:
  // What CheckTargets' plan makes of the entry: a whole file starts a chain of its own, an
  // in-place entry without data needs its target present unless an entry before made or found
  // it, an in-place entry with data on a target no entry before wrote is laid over the file on
  // disk as its data passes; one on a target an earlier entry writes waits for the chained check.
  void TargetHead(const PatchEntry& e) {
    const std::string key = TargetKey(e.path);
    const bool was_present = !present_.insert(key).second;
    if (kind_ == EntryKind::kWholeFile) {
      written_.insert(key);
      return;
    }
    if (e.data_size == 0) {
      if (was_present) return;
      char target[kPathSize];
      FILE* f = JoinTargetPath(target, dir_, e) ? OpenInPlaceTarget(target) : nullptr;
      if (f == nullptr) return Refuse(PATCH_E_OPEN);
      std::fclose(f);
      return;
    }
    if (!written_.insert(key).second) {
      found_->chained_keys.insert(key);
      return;
    }
    char target[kPathSize];
    old_ = JoinTargetPath(target, dir_, e) ? OpenInPlaceTarget(target) : nullptr;
    if (old_ == nullptr) return Refuse(PATCH_E_OPEN);
    OldContent old;
    old.file = old_;
    overlay_.emplace(old, old_chunk_.data(), old_chunk_.size(), false);
    walk_failed_ = false;
  }

  void Refuse(int code) {
    if (found_->refused) return;
    found_->refused = true;
    found_->refused_offset = offset_;
    found_->refused_code = code;
    found_->refused_head = head_;
  }

  void CloseOld() {
    overlay_.reset();
    if (old_ != nullptr) std::fclose(old_);
    old_ = nullptr;
  }

  const char* dir_;
  size_t dir_length_;
  Findings* found_;
  WholeFileCheck whole_check_;
  std::vector<unsigned char> old_chunk_;
  std::unordered_set<std::string> present_;  // made or found by an entry before
  std::unordered_set<std::string> written_;  // written by an entry before: a whole file or blocks
  uint32_t offset_ = 0;
  KeptHead head_;
  EntryKind kind_ = EntryKind::kSkip;
  FILE* old_ = nullptr;
  std::optional<BlockOverlay> overlay_;
  bool walk_failed_ = false;
  uint64_t block_at_ = 0;
};

// The chained check's walk: every entry on a target of `keys`, head and data, gathered into a
// payload of their own that CheckTargets judges; `offsets` maps its entries back.
class GatheringSink {
 public:
  GatheringSink(const std::unordered_set<std::string>* keys, std::vector<unsigned char>* gathered,
                std::vector<std::pair<uint32_t, uint32_t>>* offsets)
      : keys_(keys), gathered_(gathered), offsets_(offsets) {}

  void Fault(PayloadFault, uint32_t, uint32_t, const unsigned char*) {}

  bool Head(uint32_t offset, uint32_t, const PatchEntry& e) {
    keeping_ = KindOf(e) != EntryKind::kSkip && keys_->count(TargetKey(e.path)) != 0;
    if (!keeping_) return true;
    if (offsets_->empty()) {
      first_offset_ = offset;
      first_head_.Keep(e.head);
    }
    if (gathered_->size() + kEntryHeadSize + e.data_size > kMostChained) {
      overflow_ = true;
      return false;
    }
    offsets_->emplace_back(static_cast<uint32_t>(gathered_->size()), offset);
    gathered_->insert(gathered_->end(), e.head, e.head + kEntryHeadSize);
    return true;
  }

  bool RawBlocks() const { return true; }
  bool Block(const PatchBlock&, bool) { return true; }
  bool Bytes(const unsigned char*, size_t) { return true; }

  bool Data(const unsigned char* p, size_t n) {
    if (keeping_) gathered_->insert(gathered_->end(), p, p + n);
    return true;
  }

  bool End() { return true; }

  bool overflow() const { return overflow_; }
  uint32_t first_offset() const { return first_offset_; }
  const KeptHead& first_head() const { return first_head_; }

 private:
  const std::unordered_set<std::string>* keys_;
  uint32_t first_offset_ = 0;
  KeptHead first_head_;
  std::vector<unsigned char>* gathered_;
  std::vector<std::pair<uint32_t, uint32_t>>* offsets_;
  bool keeping_ = false;
  bool overflow_ = false;
};

// The second pass's walk: the entry phase's apply pass, each entry written as its data passes.
// A failure is reported at once, with the text and code the held payload's run gives it.
class WritingSink {
 public:
  WritingSink(int count, int* stop_flag) : count_(count), stop_flag_(stop_flag) {}
  ~WritingSink() { Abandon(); }
  WritingSink(const WritingSink&) = delete;
  WritingSink& operator=(const WritingSink&) = delete;

  void Fault(PayloadFault, uint32_t, uint32_t, const unsigned char*) {}  // the first pass found none

  bool Head(uint32_t, uint32_t, const PatchEntry& e) {
    PlatformForgetFailure();
    kind_ = KindOf(e);
    if (kind_ == EntryKind::kSkip) return true;
    MakeDirs(game_dir, e.path);
    JoinTargetPath(target_, game_dir, e);  // fits: checked in the first pass
    if (kind_ == EntryKind::kInPlace) {
      // I1..I3: the blocks go into the existing target as they pass.
      PlatformResetAttributes(target_);
      file_ = PlatformOpenFile(target_, "r+b");
      if (file_ == nullptr) return Failed(FailWithPath(kTextOpenFile, target_, PATCH_E_OPEN));
      if (std::fseek(file_, 0, SEEK_SET) != 0) return FailedUpdate();
      return true;
    }
    // W1..W3: the data goes to the temporary file as it passes.
    file_ = CreateTemp(target_, temp_);
    if (file_ == nullptr) return Failed(PATCH_E_OPEN);
    return true;
  }

  bool RawBlocks() const { return false; }

  bool Data(const unsigned char* p, size_t n) {
    if (kind_ != EntryKind::kWholeFile || std::fwrite(p, 1, n, file_) == n) return true;
    PlatformKeepFailure();
    Close();
    return Failed(FailWithPath(kTextReplaceFile, temp_, PATCH_E_OPEN));
  }

  // The skip is a signed 32-bit offset, as the stream's seek takes it.
  bool Block(const PatchBlock& block, bool) {
    if (std::fseek(file_, static_cast<long>(static_cast<int32_t>(block.skip)), SEEK_CUR) == 0) return true;
    return FailedUpdate();
  }

  bool Bytes(const unsigned char* bytes, size_t size) {
    return std::fwrite(bytes, 1, size, file_) == size || FailedUpdate();
  }

  bool End() {
    if (kind_ == EntryKind::kInPlace) {
      // I4, I5: the last blocks may reach the disk only at the close.
      if (!Close()) return FailedUpdate();
    } else if (kind_ == EntryKind::kWholeFile) {
      // W4..W8.
      if (!Close()) {
        PlatformKeepFailure();
        return Failed(FailWithPath(kTextReplaceFile, temp_, PATCH_E_OPEN));
      }
      const int copied = CopyOverTarget(temp_, target_);
      if (copied != PATCH_OK) return Failed(copied);
    }
    ++done_;
    ReportProgress(static_cast<int>((80.0 / count_) * done_ + 20.0));
    return !*stop_flag_;
  }

  // The run stops inside an entry: its file is closed as it stands, as after a kill.
  void Abandon() { Close(); }

  int result() const { return result_; }

 private:
  bool Close() {
    if (file_ == nullptr) return true;
    const bool closed = CloseWritten(file_);
    file_ = nullptr;
    return closed;
  }

  // After a failed seek, write or close: its reason is kept before the close overwrites it.
  bool FailedUpdate() {
    PlatformKeepFailure();
    Close();
    return Failed(FailWithPath(kTextUpdateFile, target_, PATCH_E_UPDATE));
  }

  bool Failed(int code) {
    result_ = code;
    *stop_flag_ = 1;
    return false;
  }

  int count_;
  int* stop_flag_;
  int result_ = PATCH_OK;
  int done_ = 0;
  EntryKind kind_ = EntryKind::kSkip;
  char target_[kPathSize] = {};
  char temp_[kPathSize] = {};
  FILE* file_ = nullptr;
};

enum class PassEnd {
  kWalked,   // every piece went through the walk, or the walk stopped and the rest was decoded
  kStopped,  // the walk stopped, and with it the pass
  kUnpack,   // the decoder failed, or a piece differs from the first pass's
};

// The pieces as the cursors read them: each piece, before any byte of it is handed out, has its
// digest kept (`digests`, the first pass, which also digests every byte into `md5`) or compared
// with the first pass's (`expected`); a piece that differs, or a decoder that fails, ends the
// stream with `failed` set.
struct CheckedPieces {
  Pieces* pieces;
  std::vector<uint64_t>* digests;
  const std::vector<uint64_t>* expected;
  Md5Context* md5;
  const unsigned char* at = nullptr;
  size_t left = 0;
  size_t index = 0;
  bool failed = false;

  bool Refill() {
    const unsigned char* piece = nullptr;
    size_t size = 0;
    if (!pieces->Next(&piece, &size)) return false;
    if (digests != nullptr) {
      digests->push_back(PieceDigest(piece, size));
      md5->Update(piece, static_cast<uint32_t>(size));
    } else if (index >= expected->size() || (*expected)[index] != PieceDigest(piece, size)) {
      failed = true;
      return false;
    }
    ++index;
    at = piece;
    left = size;
    return true;
  }

  static size_t Next(void* context, const unsigned char** data, uint64_t max) {
    CheckedPieces* self = static_cast<CheckedPieces*>(context);
    if (self->failed || max == 0) return 0;
    if (self->left == 0 && !self->Refill()) {
      // The payload's end, or a decoder that ended short of it.
      if (self->expected != nullptr && self->index < self->expected->size()) self->failed = true;
      return 0;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(max, self->left));
    *data = self->at;
    self->at += n;
    self->left -= n;
    return n;
  }
};

// One pass over the decoded stream, the entries walked by `sink`. With `digests` the pieces'
// digests are kept and the stream decoded to its end whatever the walk does, `md5` receiving
// every byte; with `expected` each piece must match its digest before the walk sees it, and the
// pass ends with the walk.
template <class Sink>
PassEnd RunPass(const unsigned char* stored, uint32_t stored_size, uint32_t payload_size, Sink* sink,
                std::vector<uint64_t>* digests, const std::vector<uint64_t>* expected, Md5Context* md5) {
  Pieces pieces(stored, stored_size, payload_size);
  CheckedPieces checked{&pieces, digests, expected, md5};
  ByteSource source;
  source.next = CheckedPieces::Next;
  source.context = &checked;
  EntryCursor entries(source, payload_size);
  const bool walked = WalkEntries(&entries, sink, &checked.failed);
  if (checked.failed) return PassEnd::kUnpack;
  if (digests == nullptr) return walked ? PassEnd::kWalked : PassEnd::kStopped;
  // The first pass decodes the rest, whatever the walk found.
  while (checked.left > 0 || checked.Refill()) checked.left = 0;
  return pieces.Succeeded() ? PassEnd::kWalked : PassEnd::kUnpack;
}

// The entry phase from its report of 20 on: the chained targets judged, the second pass, the end.
int WriteEntries(const unsigned char* stored, uint32_t stored_size, uint32_t payload_size, Findings* found,
                 const std::vector<uint64_t>& digests, int* stop_flag) {
  int result = PATCH_OK;
  // Targets an earlier entry writes, judged on the entries that name them, gathered in a pass of
  // their own; the first refusal in stored order stands.
  if (!*stop_flag && !found->chained_keys.empty()) {
    std::vector<unsigned char> gathered;
    std::vector<std::pair<uint32_t, uint32_t>> offsets;
    GatheringSink gather(&found->chained_keys, &gathered, &offsets);
    const PassEnd end = RunPass(stored, stored_size, payload_size, &gather, nullptr, &digests, nullptr);
    if (end == PassEnd::kUnpack) {
      ReportError(kTextUnpack);
      return EndAsFailedEntry(PATCH_E_UNPACK, stop_flag);
    }
    PlatformForgetFailure();
    TargetRefusal refusal;
    bool refused = false;
    uint32_t at = 0;
    KeptHead head;
    if (gather.overflow()) {
      // More than can be held to foretell them: refused, not guessed, at the first such entry.
      refused = true;
      refusal.code = PATCH_E_UPDATE;
      at = gather.first_offset();
      head = gather.first_head();
    } else if (!CheckTargets(gathered.data(), static_cast<uint32_t>(gathered.size()), game_dir, &refusal)) {
      refused = true;
      for (const auto& o : offsets)
        if (o.first == refusal.entry_offset) at = o.second;
      head.Keep(gathered.data() + refusal.entry_offset);
    }
    if (refused && (!found->refused || at < found->refused_offset)) {
      found->refused = true;
      found->refused_offset = at;
      found->refused_code = refusal.code;
      found->refused_head = head;
    }
  }
  if (!*stop_flag && found->whole_refused && (!found->refused || found->whole.entry_offset < found->refused_offset)) {
    // A whole file comes first: its text and code, with its .tmp path where that is what fails.
    result = FailAtEntry(found->whole_head.entry(), found->whole.text, found->whole.on_temp, found->whole.code);
    *stop_flag = 1;
  } else if (!*stop_flag && found->refused) {
    result =
        FailAtEntry(found->refused_head.entry(), found->refused_code == PATCH_E_OPEN ? kTextOpenFile : kTextUpdateFile,
                    false, found->refused_code);
    *stop_flag = 1;
  }

  if (!*stop_flag) {
    if (between_passes != nullptr) between_passes();
    WritingSink writer(found->count, stop_flag);
    const PassEnd end = RunPass(stored, stored_size, payload_size, &writer, nullptr, &digests, nullptr);
    writer.Abandon();
    result = writer.result();
    if (end == PassEnd::kUnpack) {
      ReportError(kTextUnpack);
      result = PATCH_E_UNPACK;
      *stop_flag = 1;
    }
  }
  ReportProgress(100);
  if (!*stop_flag) ReportDone();
  return result;
}

}  // namespace

int ApplyStreamed(const unsigned char* stored, uint32_t stored_size, const PackageHeader& header, int* stop_flag) {
  const uint32_t payload_size = header.payload_size;
  Findings found;
  std::vector<uint64_t> digests;
  digests.reserve(static_cast<size_t>(payload_size / kPiece) + 1);
  Md5Context md5;
  PassEnd end;
  {
    CheckingSink check(game_dir, &found);
    end = RunPass(stored, stored_size, payload_size, &check, &digests, nullptr, &md5);
  }
  if (end == PassEnd::kUnpack) {
    ReportError(kTextUnpack);
    return PATCH_E_UNPACK;
  }
  const Digest digest = md5.Finish();
  if (std::memcmp(digest.data(), header.payload_md5, 16) != 0) {
    ReportError(kTextDigest);
    return PATCH_E_DIGEST;
  }
  ReportProgress(10);

  if (found.fault.fault == PayloadFault::kWindowsName) return RefuseEntry(found.fault_head.entry(), stop_flag);
  if (found.fault.fault != PayloadFault::kNone) {
    ReportError(kTextFormat);
    return PATCH_E_FORMAT;
  }
  if (!follow_links) {
    if (found.linked) {
      FailWithPath(found.link_text, found.link_path, PATCH_E_OPEN);
      return EndAsFailedEntry(PATCH_E_OPEN, stop_flag);
    }
    PlatformConfineWrites(game_dir[0] != '\0' ? game_dir : "\\");  // empty: the current drive's root
  }
  // The count of the first pass, as the counting pass makes it.
  if (*stop_flag) found.count = 0;
  ReportProgress(20);
  const int result = WriteEntries(stored, stored_size, payload_size, &found, digests, stop_flag);
  PlatformConfineWrites(nullptr);
  return result;
}
