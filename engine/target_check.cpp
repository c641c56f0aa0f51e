// CheckTargets: the plan of what each in-place entry is laid over, then the targets read on
// several threads and judged in stored order.
#include "engine/target_check.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/block_overlay.h"
#include "engine/entry_cursor.h"
#include "engine/file_helpers.h"
#include "engine/game_dir.h"
#include "engine/result_codes.h"
#include "engine/target_key.h"
#include "engine/task_runner.h"
#include "engine/texts.h"
#include "platform/platform.h"

namespace {

constexpr size_t kChunkSize = 256 * 1024;
// Below this many bytes of targets in all, starting threads costs more than it saves.
constexpr uint64_t kThreadedFrom = 16u << 20;

// Entries that build on one content of one file: the file as it is on disk, or the data of a
// whole-file entry; every in-place entry with blocks after it is one stage.
struct Chain {
  bool on_disk = true;
  PatchEntry base{};  // the whole-file entry, when not on disk
  std::vector<PatchEntry> stages;
};

constexpr size_t kPresenceOnly = SIZE_MAX;

struct Task {
  uint32_t offset = 0;
  PatchEntry entry{};
  size_t chain = kPresenceOnly;
  size_t stage = 0;
};

struct Plan {
  std::vector<Chain> chains;
  std::vector<Task> tasks;  // in stored order
  uint64_t disk_bytes = 0;  // what the stages on disk will read, by their file_size
};

Plan MakePlan(const unsigned char* payload, uint32_t payload_size) {
  Plan plan;
  std::unordered_map<std::string, size_t> chain_of;  // target key -> its current chain
  std::unordered_set<std::string> present;           // keys found or made by an entry before
  EntryCursor entries(payload, payload_size);
  while (entries.Next() == EntryStep::kEntry) {
    const PatchEntry& e = entries.entry();
    const uint32_t offset = entries.offset();
    const EntryKind kind = KindOf(e);
    if (kind != EntryKind::kSkip) {
      const std::string key = TargetKey(e.path);
      if (kind == EntryKind::kWholeFile) {
        Chain c;
        c.on_disk = false;
        c.base = e;
        chain_of[key] = plan.chains.size();
        plan.chains.push_back(c);
      } else if (e.data_size == 0) {
        if (present.count(key) == 0) plan.tasks.push_back({offset, e, kPresenceOnly, 0});
      } else {
        auto it = chain_of.find(key);
        if (it == chain_of.end()) {
          it = chain_of.emplace(key, plan.chains.size()).first;
          plan.chains.emplace_back();
        }
        Chain& c = plan.chains[it->second];
        if (c.on_disk) plan.disk_bytes += e.file_size;
        c.stages.push_back(e);
        plan.tasks.push_back({offset, e, it->second, c.stages.size() - 1});
      }
      present.insert(key);
    }
  }
  return plan;
}

struct Piece {
  uint64_t start;
  uint32_t length;
  const unsigned char* bytes;
};

// The blocks the writer writes, where they land; false when it would fail on them.
bool WalkPieces(const PatchEntry& e, std::vector<Piece>* out) {
  BlockCursor blocks(e);
  while (blocks.more()) {
    if (!blocks.Next() || !blocks.seekable()) return false;
    const PatchBlock& block = blocks.block();
    if (block.length != 0) out->push_back({block.start, block.length, block.bytes});
  }
  return true;
}

// Lays `p` over the pieces laid so far (by start, none overlapping): it wins where they meet.
void LayOver(std::map<uint64_t, Piece>* laid, const Piece& p) {
  const uint64_t end = p.start + p.length;
  auto it = laid->lower_bound(p.start);
  if (it != laid->begin()) {
    auto before = std::prev(it);
    const Piece q = before->second;
    if (q.start + q.length > p.start) {
      before->second.length = static_cast<uint32_t>(p.start - q.start);
      if (q.start + q.length > end) {
        const uint64_t cut = end - q.start;
        laid->emplace(end, Piece{end, static_cast<uint32_t>(q.length - cut), q.bytes + cut});
      }
    }
  }
  while (it != laid->end() && it->first < end) {
    const Piece q = it->second;
    it = laid->erase(it);
    if (q.start + q.length > end) {
      const uint64_t cut = end - q.start;
      laid->emplace(end, Piece{end, static_cast<uint32_t>(q.length - cut), q.bytes + cut});
      break;
    }
  }
  laid->emplace(p.start, p);
}

// The pieces of stages 0 to `stage` of `c`, later stages over earlier ones; false when the
// writer would fail on one of them.
bool ChainPieces(const Chain& c, size_t stage, std::vector<Piece>* out) {
  if (stage == 0) return WalkPieces(c.stages[0], out);
  std::map<uint64_t, Piece> laid;
  for (size_t k = 0; k <= stage; ++k) {
    std::vector<Piece> pieces;
    if (!WalkPieces(c.stages[k], &pieces)) return false;
    for (const Piece& p : pieces) LayOver(&laid, p);
  }
  for (const auto& kv : laid) out->push_back(kv.second);
  return true;
}

int CheckStage(const Chain& c, const Task& t, const char* target, std::vector<unsigned char>* chunk) {
  std::vector<Piece> pieces;
  OldContent old;
  if (c.on_disk) {
    old.file = OpenInPlaceTarget(target);
    if (old.file == nullptr) return PATCH_E_OPEN;
  } else {
    old.bytes = c.base.data;
    old.size = c.base.data_size;
  }
  bool ok = ChainPieces(c, t.stage, &pieces);
  if (ok) {
    BlockOverlay overlay(old, chunk->data(), chunk->size(), false);
    for (const Piece& p : pieces) overlay.Put(p.start, p.bytes, p.length);
    overlay.Finish();
    ok = overlay.ok() && ResultIsNew(overlay.length(), overlay.result_md5(), t.entry.file_size, t.entry.new_md5);
  }
  if (old.file != nullptr) std::fclose(old.file);
  return ok ? PATCH_OK : PATCH_E_UPDATE;
}

int CheckOne(const Plan& plan, const Task& t, const char* dir, std::vector<unsigned char>* chunk) {
  char target[kPathSize];
  if (!JoinTargetPath(target, dir, t.entry)) return PATCH_E_OPEN;  // CheckPayload refused such paths
  if (t.chain != kPresenceOnly) return CheckStage(plan.chains[t.chain], t, target, chunk);
  FILE* f = OpenInPlaceTarget(target);
  if (f == nullptr) return PATCH_E_OPEN;
  std::fclose(f);
  return PATCH_OK;
}

// Runs the tasks and returns the index of the first that fails (tasks.size() when none does),
// with its code in `*code`.
size_t CheckAll(const Plan& plan, const char* dir, int* code) {
  const size_t n = plan.tasks.size();
  std::vector<int> results(n, PATCH_OK);
  // Below kThreadedFrom bytes on disk the caller's thread does it all; else every core the
  // process may use (taskset -c 0 means one thread).
  const unsigned threads = plan.disk_bytes >= kThreadedFrom ? PlatformCoreCount() : 1;
  FanOut run(n, threads);
  std::vector<std::vector<unsigned char>> chunks(run.workers());
  const size_t failed = run.Run([&](size_t i, unsigned worker) {
    int result;
    try {
      std::vector<unsigned char>& chunk = chunks[worker];
      if (chunk.empty()) chunk.resize(kChunkSize);
      result = CheckOne(plan, plan.tasks[i], dir, &chunk);
    } catch (...) {
      result = PATCH_E_UPDATE;  // nothing could be foretold: refused, not guessed
    }
    results[i] = result;
    return result == PATCH_OK;
  });
  *code = failed < n ? results[failed] : PATCH_OK;
  return failed;
}

}  // namespace

FILE* OpenInPlaceTarget(const char* path) {
  switch (PlatformPathKind(path)) {
    case PathKind::kFile:
      return PlatformOpenFile(path, "r+b");
    case PathKind::kReadOnly:
      // The entry phase clears the attribute before it opens the file for update.
      return PlatformOpenFile(path, "rb");
    default:
      return nullptr;
  }
}

bool CheckTargets(const unsigned char* payload, uint32_t payload_size, const char* dir, TargetRefusal* refusal) {
  const Plan plan = MakePlan(payload, payload_size);
  int code = PATCH_OK;
  const size_t failed = CheckAll(plan, dir, &code);
  if (failed == plan.tasks.size()) return true;
  refusal->entry_offset = plan.tasks[failed].offset;
  refusal->entry = plan.tasks[failed].entry;
  refusal->code = code;
  refusal->text = code == PATCH_E_OPEN ? kTextOpenFile : kTextUpdateFile;
  return false;
}
