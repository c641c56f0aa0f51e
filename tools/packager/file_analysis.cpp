// AnalyzeFile and the entry data writers.
#include "tools/packager/file_analysis.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "engine/md5.h"
#include "engine/package_format.h"
#include "tools/format/package_writer.h"
#include "tools/packager/compressed_cost.h"

namespace {

// Reads of 64 KiB: two of them stay in the core's L2 cache between the copy out of the page
// cache and the comparison, which makes the pass about twice as fast as with 1 MiB reads.
constexpr size_t kChunk = 1 << 16;
constexpr uint64_t kHandOffBytes = 4 << 20;

// Exact costs of more than this many bytes are compressed on every job, one file at a time
// (the others compress on their own worker): a large file weighed last does not hold the build
// up on one core, and at most one set of threads and blocks in flight is added to the workers'.
constexpr uint64_t kParallelCostBytes = 4 << 20;
std::mutex parallel_cost;

// Holds the right to compress on `jobs` threads while it lives, where the data is large enough
// and no other file holds it; else one thread.
class CostJobs {
 public:
  CostJobs(uint64_t bytes, unsigned jobs) : lock_(parallel_cost, std::defer_lock) {
    if (jobs > 1 && bytes > kParallelCostBytes && lock_.try_lock()) jobs_ = jobs;
  }
  unsigned jobs() const { return jobs_; }

 private:
  std::unique_lock<std::mutex> lock_;
  unsigned jobs_ = 1;
};

std::string CannotRead(const FilePair& pair) { return "cannot read " + pair.name; }
std::string Changed(const FilePair& pair) { return pair.name + " changed while the package was being built"; }

bool Same(const NodeInfo& a, const NodeInfo& b) { return a.size == b.size && a.stamp == b.stamp; }

// Reads exactly `size` bytes at `offset`; a short read means the file shrank.
bool ReadExactly(InputFile* file, uint64_t offset, unsigned char* buffer, size_t size) {
  return file->ReadAt(offset, buffer, size) == static_cast<int64_t>(size);
}

// Digests `size` bytes of `file` from `offset` into `md5`.
bool DigestRange(InputFile* file, uint64_t offset, uint64_t size, Md5Context* md5, std::vector<unsigned char>* buf) {
  while (size > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, buf->size()));
    if (!ReadExactly(file, offset, buf->data(), n)) return false;
    md5->Update(buf->data(), static_cast<uint32_t>(n));
    offset += n;
    size -= n;
  }
  return true;
}

// Opens the file of a pair and checks that it is as the walk (or the first pass) saw it.
bool OpenAsSeen(InputFile* file, const std::string& path, uint64_t size, const NodeInfo* seen, NodeInfo* now) {
  if (!file->Open(path, now)) return false;
  return now->size == size && (seen == nullptr || Same(*seen, *now));
}

// Runs the diff of the common part of two open files (old not longer) and the tail through the
// `count` mergers.
bool DiffOpenFiles(InputFile* old_file, InputFile* new_file, const FilePair& pair, uint64_t from, Md5Context* old_md5,
                   Md5Context* new_md5, BlockMerger* mergers, size_t count, ReadBuffers* buffers, bool* read_ok) {
  *read_ok = false;
  const uint64_t common = pair.old_size;
  for (uint64_t at = from; at < common;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, common - at));
    if (!ReadExactly(old_file, at, buffers->a.data(), n) || !ReadExactly(new_file, at, buffers->b.data(), n))
      return false;
    if (old_md5 != nullptr) old_md5->Update(buffers->a.data(), static_cast<uint32_t>(n));
    if (new_md5 != nullptr) new_md5->Update(buffers->b.data(), static_cast<uint32_t>(n));
    if (!AddDifferences(buffers->a.data(), buffers->b.data(), n, at, mergers, count)) {
      *read_ok = true;
      return false;
    }
    at += n;
  }
  if (new_md5 != nullptr && !DigestRange(new_file, common, pair.new_size - common, new_md5, &buffers->b)) return false;
  *read_ok = true;
  for (size_t m = 0; m < count; ++m)
    if (!mergers[m].Add(common, pair.new_size) || !mergers[m].Finish()) return false;
  return true;
}

// Reads parts of the new file for a CompressedCost, `base` bytes into the file.
CompressedCost::PartReader FromFile(InputFile* file, uint64_t base) {
  return [file, base](uint64_t from, unsigned char* to, size_t n) { return ReadExactly(file, base + from, to, n); };
}

// The exact compressed sizes of the blocks at the merge gaps `gaps` (indices into kMergeGaps)
// of a changed pair whose blocks `counted` found, by one more diff of the pair that compresses
// each candidate's data as it goes. False as for WeighCandidates.
bool ExactBlockCosts(InputFile* old_file, InputFile* new_file, const FilePair& pair, const BlockMerger* counted,
                     const std::vector<size_t>& gaps, unsigned jobs, ReadBuffers* buffers, std::vector<uint64_t>* out,
                     bool* read_ok) {
  uint64_t data = 0;
  for (size_t g : gaps) data += counted[g].totals().data_size;
  CostJobs cost_jobs(data, jobs);
  std::vector<std::unique_ptr<StreamedCost>> costs;
  std::vector<uint64_t> positions(gaps.size(), 0);
  std::vector<unsigned char> bytes(kChunk);  // the diff's buffers hold the chunk being scanned
  std::vector<BlockMerger> mergers;
  mergers.reserve(gaps.size());
  for (size_t c = 0; c < gaps.size(); ++c) {
    costs.push_back(std::make_unique<StreamedCost>(StreamedCost::kNoBudget, cost_jobs.jobs()));
    mergers.emplace_back(
        [&, c](const DiffBlock& block) {
          unsigned char head[kBlockHeadSize];
          WriteBlockHead(head, static_cast<uint32_t>(block.begin - positions[c]),
                         static_cast<uint32_t>(block.end - block.begin));
          costs[c]->Add(head, sizeof head);
          positions[c] = block.end;
          for (uint64_t at = block.begin; at < block.end;) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(bytes.size(), block.end - at));
            if (!ReadExactly(new_file, at, bytes.data(), n)) return false;
            costs[c]->Add(bytes.data(), n);
            at += n;
          }
          return true;
        },
        kMergeGaps[gaps[c]]);
  }
  if (!DiffOpenFiles(old_file, new_file, pair, 0, nullptr, nullptr, mergers.data(), mergers.size(), buffers, read_ok))
    return false;
  out->clear();
  for (size_t c = 0; c < gaps.size(); ++c) {
    if (mergers[c].totals().data_size != counted[gaps[c]].totals().data_size) return false;  // changed meanwhile
    out->push_back(costs[c]->Finish());
  }
  return true;
}

// The exact compressed size of the whole new file, or a figure over `budget` as soon as the
// compression passes it. False when the file cannot be read as it was.
bool ExactWholeCost(InputFile* new_file, const FilePair& pair, uint64_t budget, unsigned jobs, ReadBuffers* buffers,
                    uint64_t* out) {
  CostJobs cost_jobs(pair.new_size, jobs);
  StreamedCost cost(budget, cost_jobs.jobs());
  for (uint64_t at = 0; at < pair.new_size;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, pair.new_size - at));
    if (!ReadExactly(new_file, at, buffers->b.data(), n)) return false;
    if (!cost.Add(buffers->b.data(), n)) break;
    at += n;
  }
  *out = cost.Finish();
  return true;
}

// Weighs the candidates of a changed pair whose blocks at each gap `counted` found: the whole
// file, and the blocks at each gap whose data is smaller than the file and that merges more than
// the gap before. Keeps the cheapest blocks found in `result` (the smaller gap on a tie), with
// exact costs for them and for the whole file (or a figure over the blocks' when the whole costs
// more). False when
// the files are no longer as the first pass read them; `*read_ok` false then when they cannot
// be read at all.
bool WeighCandidates(InputFile* old_file, InputFile* new_file, const FilePair& pair, const BlockMerger* counted,
                     unsigned jobs, ReadBuffers* buffers, FileAnalysis* result, bool* read_ok) {
  *read_ok = true;
  std::vector<size_t> gaps;  // indices into kMergeGaps
  for (size_t g = 0; g < kMergeGapCount; ++g) {
    const BlockTotals& t = counted[g].totals();
    if (t.data_size >= pair.new_size) break;  // wider gaps only merge more
    // Merging wider never splits a block, so the same count means the same blocks.
    if (!gaps.empty() && t.blocks == counted[gaps.back()].totals().blocks) continue;
    gaps.push_back(g);
  }
  std::vector<CompressedCost> costs;
  std::vector<uint64_t> positions(gaps.size(), 0);  // each candidate's running position
  std::vector<BlockMerger> mergers;
  costs.reserve(gaps.size());
  mergers.reserve(gaps.size());
  for (size_t c = 0; c < gaps.size(); ++c) {
    costs.emplace_back(counted[gaps[c]].totals().data_size, pair.new_size);
    mergers.emplace_back(
        [&, c](const DiffBlock& block) {
          unsigned char head[kBlockHeadSize];
          WriteBlockHead(head, static_cast<uint32_t>(block.begin - positions[c]),
                         static_cast<uint32_t>(block.end - block.begin));
          costs[c].Add(block.begin, head, sizeof head);
          positions[c] = block.end;
          return costs[c].Add(block.begin, block.end - block.begin, FromFile(new_file, block.begin));
        },
        kMergeGaps[gaps[c]]);
  }
  // A failed read of a block's bytes stops the diff as the new file having changed.
  if (!DiffOpenFiles(old_file, new_file, pair, 0, nullptr, nullptr, mergers.data(), mergers.size(), buffers, read_ok))
    return false;
  for (size_t c = 0; c < gaps.size(); ++c)
    if (mergers[c].totals().data_size != counted[gaps[c]].totals().data_size) return false;  // changed meanwhile
  // The cost falls with the gap while the heads saved outweigh the unchanged bytes taken in, and
  // rises once they do not: the gaps are tried in order until the first that costs more, which
  // halves the trials on most files.
  size_t best = 0;
  uint64_t best_cost = costs[0].Cost();
  for (size_t c = 1; c < gaps.size(); ++c) {
    uint64_t cost = costs[c].Cost();
    if (cost >= best_cost) break;
    best = c;
    best_cost = cost;
  }
  // The sample only picks among the merge gaps. A file can hide what the pieces do not see
  // (zeros where they look, noise everywhere else), so the pick is settled by exact sizes against
  // the two the package must never be larger than: the blocks of the smallest raw data (the raw
  // choice) and the whole file. The blocks are compressed in full, as the payload will be; the
  // whole file only until it costs more than the blocks, which for a small change is soon.
  std::vector<size_t> settle = {0};  // the raw choice, then the pick
  if (best != 0) settle.push_back(best);
  std::vector<uint64_t> exact(settle.size());
  std::vector<size_t> unknown;  // into `settle`: candidates the sample did not hold whole
  for (size_t i = 0; i < settle.size(); ++i) {
    if (costs[settle[i]].exact())
      exact[i] = costs[settle[i]].Cost();
    else
      unknown.push_back(i);
  }
  if (!unknown.empty()) {
    std::vector<size_t> unknown_gaps;
    unknown_gaps.reserve(unknown.size());
    for (size_t i : unknown) unknown_gaps.push_back(gaps[settle[i]]);
    std::vector<uint64_t> found;
    if (!ExactBlockCosts(old_file, new_file, pair, counted, unknown_gaps, jobs, buffers, &found, read_ok)) return false;
    for (size_t k = 0; k < unknown.size(); ++k) exact[unknown[k]] = found[k];
  }
  if (settle.size() == 2 && exact[1] < exact[0]) {
    best_cost = exact[1];
  } else {
    best = 0;
    best_cost = exact[0];
  }
  // An in-place head also carries the old digest, 16 bytes that do not compress, which a
  // whole-file head leaves empty.
  result->in_place_cost = best_cost + sizeof(Digest);
  if (!ExactWholeCost(new_file, pair, result->in_place_cost, jobs, buffers, &result->whole_cost)) return false;
  result->weighed = true;
  result->gap = kMergeGaps[gaps[best]];
  result->blocks = counted[gaps[best]].totals();
  return true;
}

}  // namespace

ReadBuffers::ReadBuffers() : a(kChunk), b(kChunk) {}

FileAnalysis AnalyzeFile(const FilePair& pair, bool digest_identical, ReadBuffers* buffers, const HandOff& hand_off,
                         bool weigh, unsigned jobs) {
  FileAnalysis result;
  InputFile new_file, old_file;
  if (!new_file.Open(pair.new_path, &result.new_seen)) {
    result.error = CannotRead(pair);
    return result;
  }
  if (result.new_seen.size != pair.new_size) {
    result.error = Changed(pair);
    return result;
  }
  Md5Context new_md5;
  // A new file, or one that shrank (always a whole file): the new digest alone.
  if (pair.old_path.empty() || pair.old_size > pair.new_size) {
    if (!DigestRange(&new_file, 0, pair.new_size, &new_md5, &buffers->b))
      result.error = CannotRead(pair);
    else
      result.new_md5 = new_md5.Finish();
    return result;
  }
  if (!OpenAsSeen(&old_file, pair.old_path, pair.old_size, nullptr, &result.old_seen)) {
    result.error = CannotRead(pair);
    return result;
  }

  // Files of one size are mostly equal: compare first and digest only when asked to or when
  // they turn out to differ (then the equal prefix is digested once, for both).
  uint64_t equal_prefix = 0;
  if (pair.old_size == pair.new_size) {
    while (equal_prefix < pair.old_size) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, pair.old_size - equal_prefix));
      if (!ReadExactly(&old_file, equal_prefix, buffers->a.data(), n) ||
          !ReadExactly(&new_file, equal_prefix, buffers->b.data(), n)) {
        result.error = Changed(pair);
        return result;
      }
      if (std::memcmp(buffers->a.data(), buffers->b.data(), n) != 0) break;
      if (digest_identical) new_md5.Update(buffers->b.data(), static_cast<uint32_t>(n));
      equal_prefix += n;
    }
    if (equal_prefix == pair.old_size) {
      result.identical = true;
      if (digest_identical) result.old_md5 = result.new_md5 = new_md5.Finish();
      return result;
    }
    if (!digest_identical && !DigestRange(&new_file, 0, equal_prefix, &new_md5, &buffers->b)) {
      result.error = Changed(pair);
      return result;
    }
  }
  Md5Context old_md5 = new_md5;  // the same bytes so far
  if (hand_off && pair.old_size - equal_prefix >= kHandOffBytes) {
    OldDigestJob job;
    job.pair = &pair;
    job.expected = result.old_seen;
    job.offset = equal_prefix;
    job.md5 = old_md5;
    hand_off(job);
    result.old_digest_handed_off = true;
  }
  std::vector<BlockMerger> mergers;
  for (size_t g = 0; g < (weigh ? kMergeGapCount : 1); ++g) mergers.emplace_back(nullptr, kMergeGaps[g]);
  bool read_ok;
  if (!DiffOpenFiles(&old_file, &new_file, pair, equal_prefix, result.old_digest_handed_off ? nullptr : &old_md5,
                     &new_md5, mergers.data(), mergers.size(), buffers, &read_ok)) {
    result.error = read_ok ? Changed(pair) : CannotRead(pair);
    return result;
  }
  if (!result.old_digest_handed_off) result.old_md5 = old_md5.Finish();
  result.new_md5 = new_md5.Finish();
  result.blocks = mergers[0].totals();
  if (weigh && result.blocks.data_size < pair.new_size &&
      !WeighCandidates(&old_file, &new_file, pair, mergers.data(), jobs, buffers, &result, &read_ok))
    result.error = read_ok ? Changed(pair) : CannotRead(pair);
  return result;
}

std::string RunOldDigest(const OldDigestJob& job, ReadBuffers* buffers, Digest* out) {
  InputFile file;
  NodeInfo now;
  if (!OpenAsSeen(&file, job.pair->old_path, job.pair->old_size, &job.expected, &now)) return Changed(*job.pair);
  Md5Context md5 = job.md5;
  if (!DigestRange(&file, job.offset, job.pair->old_size - job.offset, &md5, &buffers->a)) return Changed(*job.pair);
  *out = md5.Finish();
  return "";
}

bool WriteWholeFileData(const FilePair& pair, const FileAnalysis& seen, PackageStream* out, ReadBuffers* buffers,
                        std::string* error) {
  InputFile file;
  NodeInfo now;
  if (!OpenAsSeen(&file, pair.new_path, pair.new_size, &seen.new_seen, &now)) {
    *error = Changed(pair);
    return false;
  }
  Md5Context md5;
  for (uint64_t at = 0; at < pair.new_size;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, pair.new_size - at));
    if (!ReadExactly(&file, at, buffers->b.data(), n)) {
      *error = Changed(pair);
      return false;
    }
    md5.Update(buffers->b.data(), static_cast<uint32_t>(n));
    if (!out->Write(buffers->b.data(), n)) {
      *error = out->error();
      return false;
    }
    at += n;
  }
  if (md5.Finish() != seen.new_md5 || !file.Stat(&now) || !Same(now, seen.new_seen)) {
    *error = Changed(pair);
    return false;
  }
  return true;
}

bool WriteInPlaceData(const FilePair& pair, const FileAnalysis& seen, PackageStream* out, ReadBuffers* buffers,
                      std::string* error) {
  InputFile old_file, new_file;
  NodeInfo old_now, new_now;
  if (!OpenAsSeen(&old_file, pair.old_path, pair.old_size, &seen.old_seen, &old_now) ||
      !OpenAsSeen(&new_file, pair.new_path, pair.new_size, &seen.new_seen, &new_now)) {
    *error = Changed(pair);
    return false;
  }
  // The bytes of a block are read again from the new file once the block is closed, through a
  // buffer of their own: the diff's buffers still hold the chunk being scanned.
  std::vector<unsigned char> bytes(kChunk);
  uint64_t position = 0;  // the installer's running position
  bool write_failed = false;
  BlockMerger merger(
      [&](const DiffBlock& block) {
        unsigned char head[kBlockHeadSize];
        WriteBlockHead(head, static_cast<uint32_t>(block.begin - position),
                       static_cast<uint32_t>(block.end - block.begin));
        if (!out->Write(head, sizeof head)) {
          write_failed = true;
          return false;
        }
        for (uint64_t at = block.begin; at < block.end;) {
          size_t n = static_cast<size_t>(std::min<uint64_t>(bytes.size(), block.end - at));
          if (!ReadExactly(&new_file, at, bytes.data(), n)) return false;
          if (!out->Write(bytes.data(), n)) {
            write_failed = true;
            return false;
          }
          at += n;
        }
        position = block.end;
        return true;
      },
      seen.gap);
  bool read_ok;
  bool ok = DiffOpenFiles(&old_file, &new_file, pair, 0, nullptr, nullptr, &merger, 1, buffers, &read_ok);
  if (write_failed) {
    *error = out->error();
    return false;
  }
  if (!ok || merger.totals().data_size != seen.blocks.data_size || !old_file.Stat(&old_now) ||
      !new_file.Stat(&new_now) || !Same(old_now, seen.old_seen) || !Same(new_now, seen.new_seen)) {
    *error = Changed(pair);
    return false;
  }
  return true;
}
