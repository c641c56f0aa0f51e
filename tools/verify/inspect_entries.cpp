// InspectEntries: the entry walk of a held payload.
#include "tools/verify/inspect_entries.h"

#include <cstring>

namespace {

// Whole block records within an in-place entry's data.
uint32_t CountBlocks(const PatchEntry& e) {
  uint32_t count = 0;
  uint32_t at = 0;
  while (e.data_size - at >= kBlockHeadSize) {
    const uint32_t length = ReadBlockHead(e.data + at).length;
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
  v.path.assign(e.path, nul ? static_cast<const char*>(nul) - e.path : kEntryPathSize);
  std::memcpy(v.old_md5.data(), e.old_md5, 16);
  std::memcpy(v.new_md5.data(), e.new_md5, 16);
  v.file_size = e.file_size;
  v.data_size = e.data_size;
  v.data_inside = data_inside;
  if (data_inside && v.kind == EntryKind::kInPlace) v.blocks = CountBlocks(e);
  return v;
}

}  // namespace

void InspectEntries(const unsigned char* payload, uint32_t payload_size, uint32_t max_entries, PackageView* view) {
  uint32_t offset = 0;
  while (offset < payload_size && payload_size - offset >= kEntryHeadSize) {
    const PatchEntry e = ReadEntry(payload + offset);
    const bool data_inside = payload_size - offset - kEntryHeadSize >= e.data_size;
    if (max_entries == 0 || view->entries.size() < max_entries)
      view->entries.push_back(ViewOf(e, view->entry_count, offset, data_inside));
    ++view->entry_count;
    if (!data_inside) break;
    offset += kEntryHeadSize + e.data_size;  // cannot wrap: the data lies inside the payload
  }
}
