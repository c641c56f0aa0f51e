// CheckPayload: bounds, block walks and path rules of every entry.
#include "engine/package_check.h"

#include <cstring>

#include "engine/entry_cursor.h"
#include "engine/package_format.h"
#include "engine/path_limits.h"
#include "engine/windows_names.h"
#include "platform/platform.h"

namespace {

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

// True when `path` names the directory it is joined to: every component is empty or made of
// blanks and at most one dot (Windows drops trailing dots and blanks from a name, so ". " is
// "."), as in "", ".", "\\" or ".\\.". Such a target is the game directory, or the directory
// followed by ".tmp" for a whole file.
bool NamesItsDirectory(const char* path) {
  int dots = 0;
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsSeparator(*p)) {
      dots = 0;
    } else if (*p == '.') {
      if (++dots > 1) return false;
    } else if (*p != ' ') {
      return false;
    }
  }
  return true;
}

// The records WriteBlocks reads, up to where it stops, lie within the data.
bool BlocksFit(const PatchEntry& e) {
  BlockCursor blocks(e);
  while (blocks.more() && blocks.Next()) {
  }
  return blocks.fault() == PayloadFault::kNone;
}

}  // namespace

PayloadFault CheckEntryPath(const char* field) {
  if (std::memchr(field, '\0', kEntryPathSize) == nullptr) return PayloadFault::kPathNotTerminated;
  bool name_too_long = false;
  const char* begin = field;
  for (const char* p = field;; p += PlatformCharBytes(p)) {
    if (*p == ':') return PayloadFault::kPathEscapes;
    if (*p != '\0' && !IsSeparator(*p)) continue;
    if (IsParentLike(begin, p)) return PayloadFault::kPathEscapes;
    name_too_long = name_too_long || static_cast<size_t>(p - begin) > kMaxNameBytes;
    if (*p == '\0') break;
    begin = p + 1;
  }
  return name_too_long ? PayloadFault::kPathTooLong : PayloadFault::kNone;
}

PayloadFault CheckEntryTarget(const PatchEntry& e, size_t dir_length) {
  const PayloadFault fault = CheckEntryPath(e.path);
  if (fault != PayloadFault::kNone) return fault;
  if (KindOf(e) != EntryKind::kSkip && NamesItsDirectory(e.path)) return PayloadFault::kPathIsGameDir;
  // Joined to an empty game directory (the current drive's root) "\srv\share\x" would become
  // the network path "\\srv\share\x", and "\?\..." or "\.\..." a device path: an entry's
  // path is relative, and none the toolkit builds begins with a separator.
  if (KindOf(e) != EntryKind::kSkip && IsSeparator(e.path[0])) return PayloadFault::kPathLeadingSeparator;
  const size_t limit = KindOf(e) == EntryKind::kWholeFile ? kMaxWholeFileTarget : kMaxTargetPath;
  if (dir_length + 1 + std::strlen(e.path) > limit) return PayloadFault::kPathTooLong;
  if (KindOf(e) != EntryKind::kSkip && CheckWindowsNames(e.path).fault != WindowsNameFault::kNone)
    return PayloadFault::kWindowsName;
  return PayloadFault::kNone;
}

PayloadCheck CheckPayload(const unsigned char* payload, uint32_t payload_size, const char* dir) {
  PayloadCheck check;
  const size_t dir_length = std::strlen(dir);
  EntryCursor entries(payload, payload_size);
  EntryStep step;
  while ((step = entries.Next()) == EntryStep::kEntry) {
    const PatchEntry& e = entries.entry();
    check.entry_offset = entries.offset();
    PayloadFault fault = CheckEntryTarget(e, dir_length);
    if (fault == PayloadFault::kNone && KindOf(e) == EntryKind::kInPlace && !BlocksFit(e))
      fault = PayloadFault::kBlocks;
    if (fault != PayloadFault::kNone) {
      check.fault = fault;
      check.entry_index = entries.index();
      check.entry = e;
      return check;
    }
  }
  check.entry_index = entries.index();
  if (step == EntryStep::kFault) {
    check.fault = entries.fault();
    check.entry_offset = entries.offset();
  }
  return check;
}

namespace {

// Every fault with its stable id and its description: the one place both are spelled.
struct FaultName {
  PayloadFault fault;
  const char* id;
  const char* description;
};

constexpr FaultName kFaultNames[] = {
    {PayloadFault::kNone, "none", "well formed"},
    {PayloadFault::kEntryHead, "entry-head", "entry head reaches past the payload"},
    {PayloadFault::kEntryData, "entry-data", "entry data reaches past the payload"},
    {PayloadFault::kPathNotTerminated, "path-not-terminated", "entry path has no NUL within 260 bytes"},
    {PayloadFault::kBlocks, "blocks", "in-place blocks reach past the entry's data"},
    {PayloadFault::kPathTooLong, "path-too-long",
     "joined path does not fit 259 bytes (255 for whole files) or a name exceeds 255"},
    {PayloadFault::kPathEscapes, "path-escapes", "entry path leaves the game directory (\"..\" or ':')"},
    {PayloadFault::kPathIsGameDir, "path-is-game-dir",
     "entry path names the game directory itself (empty, \".\" or separators only)"},
    {PayloadFault::kPathLeadingSeparator, "path-leading-separator",
     "entry path begins with a separator (joined, it could name a network or device path)"},
    {PayloadFault::kWindowsName, "windows-name", "entry path holds a name Windows cannot create or would change"},
    {PayloadFault::kPackageTooLarge, "package-too-large", "the package is larger than 4 GiB - 1 bytes"},
    {PayloadFault::kShortPackage, "short-package", "the package is shorter than the 8-byte preamble"},
    {PayloadFault::kBadMagic, "bad-magic", "the package does not begin with \"MXUD\""},
    {PayloadFault::kFormatVersion, "format-version", "format_version is not 1"},
    {PayloadFault::kShortHeader, "short-header", "fewer than the 28 header bytes follow the preamble"},
    {PayloadFault::kHeaderSizePastEnd, "header-size-past-end", "header_size is larger than what follows the preamble"},
    {PayloadFault::kHeaderSize, "header-size", "header_size is not 28"},
    {PayloadFault::kStoredSize, "stored-size", "the stored payload's length is not payload_size"},
    {PayloadFault::kUnpack, "unpack", "the payload does not decompress to payload_size bytes"},
    {PayloadFault::kDigest, "digest", "the payload's MD5 digest differs from payload_md5"},
    {PayloadFault::kBlocksPastFileSize, "blocks-past-file-size",
     "in-place blocks run past file_size, or go on after reaching it"},
    {PayloadFault::kSeekRange, "seek-range",
     "an in-place block lies beyond 2 GiB - 1, out of the block writer's reach"},
    {PayloadFault::kWholeFileSize, "whole-file-size", "a whole-file entry's data_size differs from its file_size"},
    {PayloadFault::kWholeFileDigest, "whole-file-digest", "a whole-file entry's new_md5 is not the digest of its data"},
    {PayloadFault::kBaseVersion, "base-version", "base_version is no version a.b.c"},
    {PayloadFault::kTrailingBytes, "trailing-bytes", "bytes after the end of the bzip2 stream are ignored"},
};

const FaultName& NameOf(PayloadFault fault) {
  for (const FaultName& n : kFaultNames)
    if (n.fault == fault) return n;
  return kFaultNames[0];
}

}  // namespace

const char* DescribeFault(PayloadFault fault) { return NameOf(fault).description; }

const char* FaultId(PayloadFault fault) { return NameOf(fault).id; }
