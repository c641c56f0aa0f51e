// EntryCursor and BlockCursor: the bounds of the entry list and of the block records.
#include "engine/entry_cursor.h"

#include <algorithm>
#include <climits>
#include <cstring>

// Walks a payload as a chain of entry heads and data, and one entry's data as a chain of block
// heads and bytes, from memory or from a stream. EntryCursor::Next tests the bytes left before
// reading a head and again before accepting its data; the data methods then share data_left_ as
// the count of what is not yet taken. Over a stream, BlockCursor draws its bytes through the entry
// cursor and so lowers that count as well; in memory it reads the data directly and leaves the
// entry cursor where it was.
EntryCursor::EntryCursor(const unsigned char* payload, uint32_t payload_size)
    : memory_(true), payload_(payload), payload_size_(payload_size) {}

EntryCursor::EntryCursor(ByteSource source, uint32_t payload_size)
    : memory_(false), source_(source), payload_size_(payload_size) {}

size_t EntryCursor::Pull(const unsigned char** data, uint64_t max) {
  if (max == 0) return 0;
  return source_.next(source_.context, data, max);
}

bool EntryCursor::Fill(unsigned char* out, size_t n) {
  // The source may hand out less than asked, and its bytes last only until the next call, so each
  // piece is copied before pulling again.
  for (size_t got = 0; got < n;) {
    const unsigned char* bytes;
    const size_t step = Pull(&bytes, n - got);
    if (step == 0) return false;
    std::memcpy(out + got, bytes, step);
    got += step;
  }
  return true;
}

EntryStep EntryCursor::Next() {
  if (final_ != EntryStep::kEntry) return final_;
  if (started_) {
    // A stream must be moved past the untaken data first, or the next head would be read from the
    // middle of it.
    if (!SkipData(data_left_)) return final_ = EntryStep::kStreamFailed;
    offset_ += kEntryHeadSize + entry_.data_size;  // cannot wrap: the data lay inside the payload
    ++index_;
  }
  started_ = false;
  if (offset_ == payload_size_) return final_ = EntryStep::kEnd;
  // With a payload of 650 bytes and 50 bytes of data in the first entry, the second starts at 350
  // and its head just fits; with 51 bytes, 299 are left and this is a fault.
  if (left_for_head() < kEntryHeadSize) {
    fault_ = PayloadFault::kEntryHead;
    return final_ = EntryStep::kFault;
  }
  if (memory_) {
    entry_ = ReadEntry(payload_ + offset_);
  } else {
    if (!Fill(head_, kEntryHeadSize)) return final_ = EntryStep::kStreamFailed;
    entry_ = ReadEntry(head_);
    entry_.data = nullptr;
  }
  // Compared with what is left instead of adding to offset_, so a huge data_size cannot wrap past
  // the test.
  if (left_for_data() < entry_.data_size) {
    fault_ = PayloadFault::kEntryData;
    return final_ = EntryStep::kFault;
  }
  started_ = true;
  data_left_ = entry_.data_size;
  return EntryStep::kEntry;
}

size_t EntryCursor::TakeData(const unsigned char** data, uint64_t max) {
  if (!started_) return 0;
  max = std::min(max, data_left_);
  size_t got;
  if (memory_) {
    *data = entry_.data + (entry_.data_size - data_left_);
    got = static_cast<size_t>(max);
  } else {
    got = Pull(data, max);
  }
  data_left_ -= got;
  return got;
}

bool EntryCursor::ReadData(unsigned char* out, size_t n) {
  if (!started_ || n > data_left_) return false;
  if (memory_) {
    std::memcpy(out, entry_.data + (entry_.data_size - data_left_), n);
    data_left_ -= n;
    return true;
  }
  if (!Fill(out, n)) return false;
  data_left_ -= n;
  return true;
}

bool EntryCursor::SkipData(uint64_t n, Md5Context* digest) {
  if (n > data_left_) return false;
  while (n > 0) {
    const unsigned char* bytes;
    const size_t got = TakeData(&bytes, n);
    if (got == 0) return false;
    if (digest != nullptr) digest->Update(bytes, static_cast<uint32_t>(got));
    n -= got;
  }
  return true;
}

PatchEntry KeptHead::entry() const {
  PatchEntry e = ReadEntry(bytes_);
  e.data = nullptr;
  return e;
}

BlockCursor::BlockCursor(uint32_t file_size, const unsigned char* data, uint32_t data_size)
    : data_(data), file_size_(file_size), left_(data_size) {}

BlockCursor::BlockCursor(EntryCursor* entries)
    : file_size_(entries->entry().file_size), left_(static_cast<uint32_t>(entries->data_left())) {
  // Starts at the first byte not yet taken; entries_ stays null, which is how the other methods
  // recognise memory.
  if (entries->in_memory())
    data_ = entries->entry().data + (entries->entry().data_size - left_);
  else
    entries_ = entries;
}

bool BlockCursor::Next() {
  if (fault_ != PayloadFault::kNone || stream_failed_) return false;
  if (started_) {
    ++index_;
    if (!SkipBytes()) return false;
  }
  started_ = false;
  head_read_ = false;
  if (left_ == 0) return false;
  if (left_ < kBlockHeadSize) {
    fault_ = PayloadFault::kBlocks;
    return false;
  }
  BlockHead head;
  if (entries_ == nullptr) {
    head = ReadBlockHead(data_ + at_);
  } else {
    unsigned char bytes[kBlockHeadSize];
    if (!entries_->ReadData(bytes, sizeof bytes)) {
      stream_failed_ = true;
      return false;
    }
    head = ReadBlockHead(bytes);
  }
  left_ -= kBlockHeadSize;
  at_ += kBlockHeadSize;
  head_read_ = true;
  // Set before the bounds test, so that block() can state the length that failed it.
  block_.skip = head.skip;
  block_.length = head.length;
  if (head.length > left_) {
    fault_ = PayloadFault::kBlocks;
    return false;
  }
  block_.bytes = entries_ == nullptr ? data_ + at_ : nullptr;
  // In 64 bits: from position 10, a skip of 5 and a length of 20 give start 15 and position 35.
  block_.start = position_ + head.skip;
  position_ = block_.start + head.length;
  // The whole record is counted off here, while bytes_left_ follows what the caller really takes.
  left_ -= head.length;
  at_ += head.length;
  bytes_left_ = head.length;
  started_ = true;
  return true;
}

bool BlockCursor::seekable() const {
  // The writer seeks by static_cast<int32_t>(skip): from 2^31 on that is a step backwards.
  return block_.skip <= static_cast<uint32_t>(INT32_MAX) && block_.start <= static_cast<uint64_t>(LONG_MAX);
}

bool BlockCursor::SkipBytes() {
  if (entries_ != nullptr && !entries_->SkipData(bytes_left_)) {
    stream_failed_ = true;
    return false;
  }
  bytes_left_ = 0;
  return true;
}

size_t BlockCursor::TakeBytes(const unsigned char** data, uint64_t max) {
  if (!started_) return 0;
  max = std::min(max, bytes_left_);
  size_t got;
  if (entries_ == nullptr) {
    *data = block_.bytes + (block_.length - bytes_left_);
    got = static_cast<size_t>(max);
  } else {
    // The cap above keeps a caller from reading on into the next record's head.
    got = entries_->TakeData(data, max);
  }
  bytes_left_ -= got;
  return got;
}
