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
