// DigestWholeFiles: the whole-file entries found by their heads, then digested side by side.
#include "tools/verify/held_payload.h"

#include <vector>

#include "engine/package_format.h"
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
  for (uint32_t offset = 0; size - offset >= kEntryHeadSize;) {
    const PatchEntry e = ReadEntry(payload + offset);
    if (size - offset - kEntryHeadSize < e.data_size) break;
    if (KindOf(e) == EntryKind::kWholeFile) spans.push_back({offset, payload + offset + kEntryHeadSize, e.data_size});
    offset += kEntryHeadSize + e.data_size;  // cannot wrap: the data lies inside the payload
  }
  return spans;
}

}  // namespace

WholeFileDigests DigestWholeFiles(const unsigned char* payload, uint32_t size, unsigned threads) {
  const std::vector<Span> spans = WholeFiles(payload, size);
  std::vector<Digest> digests(spans.size());
  RunTasks(spans.size(), threads, [&](size_t i, unsigned) {
    Md5Digest(spans[i].data, spans[i].size, digests[i].data());
    return true;
  });
  WholeFileDigests out;
  out.reserve(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) out.emplace(spans[i].entry_offset, digests[i]);
  return out;
}
