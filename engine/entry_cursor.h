// The package's one reader of its entry list and of each in-place entry's block records, over
// the payload in memory or over a stream that hands its bytes out in order (verify and inspect
// read a payload so, without holding it whole).
//
// EntryCursor steps from entry to entry as the installer walks them: the first at offset 0,
// each next one right after the data of the one before, until the end of the payload. Each step
// gives the entry's head and its data, or the first rule of the list the bytes break and where.
// BlockCursor steps through the block records of one in-place entry's data and keeps the block
// writer's running position, so that the writer, the checks before it and the dry run that
// foretells it read the records by the same steps. Every bound of the two lists, and the
// decoding of the heads, lives here and nowhere else: a new entry kind is taught here once.
//
// Nothing is read outside the payload: a head or data that would reach past it is a fault,
// never a read. Over a stream a cursor reads exactly as many bytes as it steps over, so a
// stream that ends early shows as kStreamFailed and the stream's own state tells why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/md5.h"
#include "engine/package_faults.h"
#include "engine/package_format.h"

// A stream of payload bytes: `next` points `*data` at up to `max` next bytes and returns their
// number, 0 once the stream has ended or failed. The bytes stay valid until the next call.
struct ByteSource {
  size_t (*next)(void* context, const unsigned char** data, uint64_t max) = nullptr;
  void* context = nullptr;
};

enum class EntryStep {
  kEntry,         // entry() lies inside the payload, head and data
  kEnd,           // the list ended exactly at the end of the payload
  kFault,         // fault() is the broken rule, at offset(): kEntryHead or kEntryData
  kStreamFailed,  // the stream yielded fewer bytes than the cursor stepped over
};

class EntryCursor {
 public:
  // The `payload_size` bytes at `payload`, which must stay valid while the cursor is used.
  EntryCursor(const unsigned char* payload, uint32_t payload_size);
  // The `payload_size` bytes `source` yields, read from its current position.
  EntryCursor(ByteSource source, uint32_t payload_size);
  EntryCursor(const EntryCursor&) = delete;
  EntryCursor& operator=(const EntryCursor&) = delete;

  // Steps to the next entry, past whatever of the data of the one before was not taken.
  // kEntry: entry() is its head; in memory entry().data points at its data, over a stream it
  // is null and the data is taken through TakeData, ReadData or SkipData. kFault with
  // kEntryHead: fewer than 300 bytes are left for the head, entry() is not valid. kFault with
  // kEntryData: entry() holds the head, whose data_size reaches past the payload (or wraps the
  // offset). kEnd, kFault and kStreamFailed are final: each further step returns them again.
  EntryStep Next();

  const PatchEntry& entry() const { return entry_; }
  // Whether entry() holds a head: after kEntry, and after kFault with kEntryData.
  bool head_inside() const { return started_ || fault_ == PayloadFault::kEntryData; }
  PayloadFault fault() const { return fault_; }
  uint32_t offset() const { return offset_; }  // where the current (or faulty) entry starts
  uint32_t index() const { return index_; }    // its number, from 0: the entries before it
  uint32_t payload_size() const { return payload_size_; }
  // The payload bytes from the current entry's start to the end of the payload.
  uint32_t left_for_head() const { return payload_size_ - offset_; }
  // The payload bytes after the current entry's head: what its data may take.
  uint32_t left_for_data() const { return payload_size_ - offset_ - kEntryHeadSize; }
  bool in_memory() const { return memory_; }

  // The current entry's data, front to back: points `*data` at up to `max` next bytes of it and
  // returns their number; 0 once all of it is taken, or when the stream failed.
  size_t TakeData(const unsigned char** data, uint64_t max);
  // Exactly `n` next bytes of the data into `out`; false when the data or the stream ends first.
  bool ReadData(unsigned char* out, size_t n);
  // Steps over `n` next bytes of the data, feeding them to `digest` when given; false as ReadData.
  bool SkipData(uint64_t n, Md5Context* digest = nullptr);
  uint64_t data_left() const { return data_left_; }  // of the current entry's data, not yet taken

 private:
  size_t Pull(const unsigned char** data, uint64_t max);
  bool Fill(unsigned char* out, size_t n);

  bool memory_;
  const unsigned char* payload_ = nullptr;  // in memory
  ByteSource source_;
  uint32_t payload_size_;
  uint32_t offset_ = 0;
  uint32_t index_ = 0;
  bool started_ = false;  // an entry is current
  EntryStep final_ = EntryStep::kEntry;
  PayloadFault fault_ = PayloadFault::kNone;
  PatchEntry entry_{};
  uint64_t data_left_ = 0;
  unsigned char head_[kEntryHeadSize] = {};  // the current head, read from a stream
};

// An entry's head kept past the step that read it (a cursor's entry() lasts until its next step):
// its 300 bytes copied, and read again from the copy as the cursor reads them.
class KeptHead {
 public:
  void Keep(const unsigned char* head) { std::memcpy(bytes_, head, kEntryHeadSize); }  // its 300 bytes
  PatchEntry entry() const;  // its data is not kept: data is null

 private:
  unsigned char bytes_[kEntryHeadSize] = {};
};

// One block record: its head, and where its bytes go in the file.
struct PatchBlock {
  uint32_t skip = 0;                     // bytes moved forward before writing
  uint32_t length = 0;                   // bytes written
  const unsigned char* bytes = nullptr;  // in memory; null over a stream (TakeBytes)
  uint64_t start = 0;                    // the file position they go to: every skip and length before, and the skip
};

class BlockCursor {
 public:
  // The records in the `data_size` bytes at `data`, for a file of `file_size` bytes.
  BlockCursor(uint32_t file_size, const unsigned char* data, uint32_t data_size);
  explicit BlockCursor(const PatchEntry& e) : BlockCursor(e.file_size, e.data, e.data_size) {}
  // The records in the data of the entry `entries` stands on, not yet taken, in memory or read
  // from its stream. The entry cursor must outlive this one.
  explicit BlockCursor(EntryCursor* entries);

  // Whether the block writer reads a further record: data is left and its running position has
  // not reached file_size (so never with a file_size of 0).
  bool more() const { return left_ > 0 && !reached(); }

  // Reads the next record, whether or not the writer would. False at the end of the data
  // (fault() kNone), when the record breaks its bounds (fault() kBlocks: fewer than 8 bytes
  // left for its head, short_head(), or a length past the data, which block() then states), or
  // when the stream fails (stream_failed()). Over a stream, the bytes of the record before
  // that were not taken are stepped over first.
  bool Next();

  const PatchBlock& block() const { return block_; }
  PayloadFault fault() const { return fault_; }
  bool stream_failed() const { return stream_failed_; }
  bool short_head() const { return fault_ == PayloadFault::kBlocks && !head_read_; }
  uint32_t index() const { return index_; }        // the current (or faulty) record's number, from 0
  uint32_t left() const { return left_; }          // data bytes after the current record's head
  uint64_t position() const { return position_; }  // after the current record, without wrapping
  // The writer's 32-bit running position has reached file_size: it reads no further record.
  bool reached() const { return static_cast<uint32_t>(position_) >= file_size_; }
  // Whether the writer's seek to the current record lands where it can be foretold: its skip is
  // no negative signed 32-bit offset (the writer seeks by one) and its start is within the
  // reach of the stream's seek (a long).
  bool seekable() const;

  // The current record's bytes, front to back, as EntryCursor::TakeData (in memory they are
  // block().bytes as well).
  size_t TakeBytes(const unsigned char** data, uint64_t max);
  // Steps over what is left of the current record's bytes; false when the stream fails.
  bool SkipBytes();

 private:
  EntryCursor* entries_ = nullptr;  // over a stream; null in memory
  const unsigned char* data_ = nullptr;
  uint32_t file_size_;
  uint32_t at_ = 0;          // in memory: the offset of the next record in the data
  uint32_t left_;            // data bytes not yet stepped over
  uint64_t bytes_left_ = 0;  // the current record's bytes not yet taken
  uint32_t index_ = 0;
  bool started_ = false;
  bool stream_failed_ = false;
  bool head_read_ = false;  // of the current (or faulty) record
  PayloadFault fault_ = PayloadFault::kNone;
  uint64_t position_ = 0;
  PatchBlock block_;
};
