// InspectEntries: the entry walk, the engine's payload check and the per-entry doubts.
#include "tools/cli/inspect_entries.h"

#include <cstring>

#include "engine/md5.h"
#include "engine/package_check.h"

namespace {

// Walks a payload entry by entry, turning entry heads into views and noting doubts about
// whole-file entries, then adds the engine's verdict on the same bytes. The walk and the verdict
// are separate: the walk stops quietly where data runs out, and it is CheckPayload's fault that
// becomes an error. Warnings go through AddWarning, which stores up to this many and counts the
// rest in warnings_dropped.
constexpr size_t kMaxWarnings = 50;

// Whole block records within an in-place entry's data.
uint32_t CountBlocks(const PatchEntry& e) {
  // The data must lie inside the payload, as the loop reads it. `at` stays at or below data_size,
  // so the subtractions cannot wrap. Data of two heads plus 10 bytes, with lengths 10 and 5,
  // counts 1: nothing is left for the second block's 5 bytes.
  uint32_t count = 0;
  uint32_t at = 0;
  while (e.data_size - at >= kBlockHeadSize) {
    uint32_t length = ReadU32(e.data + at + 4);
    at += kBlockHeadSize;
    if (e.data_size - at < length) break;
    at += length;
    ++count;
  }
  return count;
}

EntryView ViewOf(const PatchEntry& e, uint32_t index, uint32_t offset, bool data_inside) {
  EntryView v;
  v.index = index;
  v.offset = offset;
  v.kind = KindOf(e);
  const void* nul = std::memchr(e.path, '\0', kEntryPathSize);
  // A path that fills its field has no terminating NUL, so the length is then the field's full
  // size.
  v.path.assign(e.path, nul ? static_cast<const char*>(nul) - e.path : kEntryPathSize);
  std::memcpy(v.old_md5.data(), e.old_md5, 16);
  std::memcpy(v.new_md5.data(), e.new_md5, 16);
  v.file_size = e.file_size;
  v.data_size = e.data_size;
  v.data_inside = data_inside;
  if (data_inside && v.kind == EntryKind::kInPlace) v.blocks = CountBlocks(e);
  return v;
}

// A whole file's data is its new content: its length is file_size and its digest new_md5.
void CheckWholeFile(const PatchEntry& e, uint32_t index, PackageView* view) {
  const std::string where = "entry " + std::to_string(index) + ": ";
  if (e.data_size != e.file_size)
    AddWarning(
        view, FaultId(PayloadFault::kWholeFileSize),
        where + "data_size " + std::to_string(e.data_size) + " differs from file_size " + std::to_string(e.file_size));
  unsigned char digest[16];
  // The digest covers the data_size bytes present, even when file_size disagrees, so one entry can
  // raise both warnings.
  Md5Digest(e.data, e.data_size, digest);
  if (std::memcmp(digest, e.new_md5, 16) != 0)
    AddWarning(view, FaultId(PayloadFault::kWholeFileDigest), where + "new_md5 is not the digest of the entry's data");
}

}  // namespace

void AddWarning(PackageView* view, const char* rule, const std::string& message) {
  if (view->warnings.size() < kMaxWarnings)
    view->warnings.push_back({rule, message});
  else
    ++view->warnings_dropped;
}

void InspectEntries(const unsigned char* payload, uint32_t payload_size, uint32_t max_entries, PackageView* view) {
  uint32_t offset = 0;
  while (offset < payload_size && payload_size - offset >= kEntryHeadSize) {
    const PatchEntry e = ReadEntry(payload + offset);
    // Compared by subtraction because offset + data_size could wrap in 32 bits: a data_size of
    // 0xFFFFFFFF would then seem to fit.
    const bool data_inside = payload_size - offset - kEntryHeadSize >= e.data_size;
    // A limit of 0 keeps every entry. With a limit of 10 and 25 entries, 10 views are kept while
    // the other 15 are still counted and checked.
    if (max_entries == 0 || view->entries.size() < max_entries)
      view->entries.push_back(ViewOf(e, view->entry_count, offset, data_inside));
    if (data_inside && KindOf(e) == EntryKind::kWholeFile) CheckWholeFile(e, view->entry_count, view);
    // Counted before the break, so an entry whose data is cut off is still in the total.
    ++view->entry_count;
    if (!data_inside) break;
    offset += kEntryHeadSize + e.data_size;  // cannot wrap: the data lies inside the payload
  }

  // The engine's own check, with no game directory: the paths as they stand must fit.
  const PayloadCheck check = CheckPayload(payload, payload_size, "");
  if (check.fault != PayloadFault::kNone)
    view->errors.push_back({FaultId(check.fault), std::string(DescribeFault(check.fault)) + " (entry " +
                                                      std::to_string(check.entry_index) + " at payload offset " +
                                                      std::to_string(check.entry_offset) + ")"});
}
