// InspectEntries: the entry walk of a held payload.
#include "tools/verify/inspect_entries.h"

#include <cstring>

#include "engine/entry_cursor.h"

namespace {

// Whole block records within an in-place entry's data.
uint32_t CountBlocks(const PatchEntry& e) {
  uint32_t count = 0;
  // Next also returns false at a record that does not fit the data, so the count stops at the
  // first such record.
  for (BlockCursor blocks(e); blocks.Next();) ++count;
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
  // Blocks are walked only when the data lies inside the payload, since the cursor reads through
  // e.data.
  if (data_inside && v.kind == EntryKind::kInPlace) v.blocks = CountBlocks(e);
  return v;
}

}  // namespace

void InspectEntries(const unsigned char* payload, uint32_t payload_size, uint32_t max_entries, PackageView* view) {
  EntryCursor entries(payload, payload_size);
  for (bool data_inside = true; data_inside;) {
    // A failed step ends the loop only after this round, so an entry whose head fits but whose
    // data overruns is still listed and counted, marked by data_inside false.
    data_inside = entries.Next() == EntryStep::kEntry;
    if (!entries.head_inside()) break;
    // The limit caps the list, not the walk: with max_entries 2 and five entries, two views are
    // kept and entry_count reaches 5. The index passed on is the count before this entry, so it
    // starts at 0 in a fresh view.
    if (max_entries == 0 || view->entries.size() < max_entries)
      view->entries.push_back(ViewOf(entries.entry(), view->entry_count, entries.offset(), data_inside));
    ++view->entry_count;
    const EntryKind kind = KindOf(entries.entry());
    if (kind == EntryKind::kSkip) ++view->skip_entries;
    if (kind == EntryKind::kWholeFile) ++view->whole_entries;
    if (kind == EntryKind::kInPlace) ++view->in_place_entries;
  }
}
