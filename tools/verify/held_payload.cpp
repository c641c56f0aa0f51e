// DigestWholeFiles: the whole-file entries found by their heads, then digested side by side.
#include "tools/verify/held_payload.h"

#include <vector>

#include "engine/entry_cursor.h"
#include "engine/task_runner.h"

namespace {

struct Span {
  uint32_t entry_offset;
  const unsigned char* data;
  uint32_t size;
};

// The whole-file entries up to the first head or data that does not lie inside the payload.
std::vector<Span> WholeFiles(const unsigned char* payload, uint32_t size) {
  std::vector<Span> spans;
  EntryCursor entries(payload, size);
  while (entries.Next() == EntryStep::kEntry) {
    const PatchEntry& e = entries.entry();
    if (KindOf(e) == EntryKind::kWholeFile) spans.push_back({entries.offset(), e.data, e.data_size});
  }
  return spans;
}

}  // namespace

WholeFileDigests DigestWholeFiles(const unsigned char* payload, uint32_t size, unsigned threads) {
  const std::vector<Span> spans = WholeFiles(payload, size);
  std::vector<Digest> digests(spans.size());
  RunTasks(spans.size(), threads, [&](size_t i, unsigned) {
    digests[i] = Md5Digest(spans[i].data, spans[i].size);
    return true;
  });
  WholeFileDigests out;
  out.reserve(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) out.emplace(spans[i].entry_offset, digests[i]);
  return out;
}
