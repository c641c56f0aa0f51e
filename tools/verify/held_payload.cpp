// DigestWholeFiles: the whole-file entries found by their heads, then digested side by side.
#include "tools/verify/held_payload.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "engine/package_format.h"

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
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < spans.size();) Md5Digest(spans[i].data, spans[i].size, digests[i].data());
  };
  // Each thread takes the next file in turn, so a few large files and many small ones both spread.
  std::vector<std::thread> helpers;
  const size_t wanted = std::min<size_t>(threads, spans.size());
  try {
    for (size_t t = 1; t < wanted; ++t) helpers.emplace_back(work);
  } catch (...) {
    // A thread that cannot be had leaves its share to the others.
  }
  work();
  for (std::thread& t : helpers) t.join();
  WholeFileDigests out;
  out.reserve(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) out.emplace(spans[i].entry_offset, digests[i]);
  return out;
}
