// CheckPayload: bounds, block walks and path rules of every entry.
#include "engine/package_check.h"

#include <cstring>

#include "engine/game_dir.h"
#include "engine/package_format.h"
#include "platform/platform.h"

namespace {

constexpr size_t kMaxTargetPath = kPathSize - 1;            // 259
constexpr size_t kMaxWholeFileTarget = kMaxTargetPath - 4;  // room for ".tmp"
constexpr size_t kMaxComponent = 255;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A component that Windows would resolve to the parent: "..", and any name made of dots and
// blanks alone longer than ".", since trailing dots and blanks are dropped from names.
bool IsParentLike(const char* begin, const char* end) {
  if (end - begin < 2) return false;
  int dots = 0;
  for (const char* p = begin; p < end; ++p) {
    if (*p == '.')
      ++dots;
    else if (*p != ' ')
      return false;
  }
  return dots >= 2;
}

// Blocks read the way WriteBlocks reads them: stops at file_size, stays within the data.
bool BlocksFit(const PatchEntry& e) {
  if (e.file_size == 0) return true;
  uint32_t position = 0;
  uint32_t at = 0;
  while (at < e.data_size) {
    if (e.data_size - at < kBlockHeadSize) return false;
    uint32_t skip = ReadU32(e.data + at);
    uint32_t length = ReadU32(e.data + at + 4);
    at += kBlockHeadSize;
    if (e.data_size - at < length) return false;
    at += length;
    position += skip + length;
    if (position >= e.file_size) return true;
  }
  return true;
}

// Longest component of a backslash path, double-byte characters kept whole.
size_t LongestComponent(const char* path) {
  size_t longest = 0, current = 0;
  for (const char* p = path; *p != '\0'; ++p) {
    if (PlatformIsLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0') {
      current += 2;
      ++p;
    } else if (IsSeparator(*p)) {
      current = 0;
      continue;
    } else {
      ++current;
    }
    if (current > longest) longest = current;
  }
  return longest;
}

}  // namespace

PayloadFault CheckEntryPath(const char* field) {
  if (std::memchr(field, '\0', kEntryPathSize) == nullptr) return PayloadFault::kPathNotTerminated;
  const char* begin = field;
  for (const char* p = field;; ++p) {
    bool lead = PlatformIsLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0';
    if (lead) {
      ++p;
      continue;
    }
    if (*p == ':') return PayloadFault::kPathEscapes;
    if (*p == '\0' || IsSeparator(*p)) {
      if (IsParentLike(begin, p)) return PayloadFault::kPathEscapes;
      if (*p == '\0') break;
      begin = p + 1;
    }
  }
  return PayloadFault::kNone;
}

PayloadCheck CheckPayload(const unsigned char* payload, uint32_t payload_size, const char* dir) {
  PayloadCheck check;
  uint32_t offset = 0;
  const size_t dir_length = std::strlen(dir);
  while (offset < payload_size) {
    check.entry_offset = offset;
    if (payload_size - offset < kEntryHeadSize) {
      check.fault = PayloadFault::kEntryHead;
      return check;
    }
    PatchEntry e = ReadEntry(payload + offset);
    if (payload_size - offset - kEntryHeadSize < e.data_size) {
      check.fault = PayloadFault::kEntryData;
      return check;
    }
    PayloadFault fault = CheckEntryPath(e.path);
    if (fault == PayloadFault::kNone) {
      EntryKind kind = KindOf(e);
      size_t limit = kind == EntryKind::kWholeFile ? kMaxWholeFileTarget : kMaxTargetPath;
      if (dir_length + 1 + std::strlen(e.path) > limit || LongestComponent(e.path) > kMaxComponent)
        fault = PayloadFault::kPathTooLong;
      else if (kind == EntryKind::kInPlace && !BlocksFit(e))
        fault = PayloadFault::kBlocks;
    }
    if (fault != PayloadFault::kNone) {
      check.fault = fault;
      return check;
    }
    offset = NextEntryOffset(offset, e);
    ++check.entry_index;
  }
  return check;
}

const char* DescribeFault(PayloadFault fault) {
  switch (fault) {
    case PayloadFault::kNone:
      return "well formed";
    case PayloadFault::kEntryHead:
      return "entry head reaches past the payload";
    case PayloadFault::kEntryData:
      return "entry data reaches past the payload";
    case PayloadFault::kPathNotTerminated:
      return "entry path has no NUL within 260 bytes";
    case PayloadFault::kBlocks:
      return "in-place blocks reach past the entry's data";
    case PayloadFault::kPathTooLong:
      return "joined path does not fit 259 bytes (255 for whole files) or a name exceeds 255";
    case PayloadFault::kPathEscapes:
      return "entry path leaves the game directory (\"..\" or ':')";
  }
  return "unknown";
}
