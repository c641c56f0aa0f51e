// WalkEntries: entry bounds, paths, blocks and whole-file data, one entry at a time.
#include "tools/verify/entry_rules.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/entry_cursor.h"
#include "engine/path_limits.h"
#include "engine/target_key.h"

namespace {

std::string N(uint64_t value) { return std::to_string(value); }

Finding At(PayloadFault fault, const FaultSite& site, std::string detail) {
  Finding f;
  f.fault = fault;
  f.site = site;
  f.detail = std::move(detail);
  return f;
}

// Keeps the first of the faults found past the whole-package check's rules in `*first`.
void Later(Finding* first, const Finding& found) {
  if (first->fault == PayloadFault::kNone) *first = found;
}

// The blocks of an in-place entry fill its data exactly (the whole-package check's rule,
// returned); the running position stays within file_size, with no block after it has reached
// file_size (the writer would never read one), and no block starts beyond what the writer's
// signed 32-bit seeks reach: the first of these goes to `*later`, and the blocks are walked on,
// since the installer checks every block's bounds before it looks at any position. `ok` false:
// the stream failed.
Finding WalkBlocks(EntryCursor* entries, FaultSite site, Finding* later, bool* ok) {
  const PatchEntry& e = entries->entry();
  BlockCursor blocks(entries);
  site.has_block = true;
  for (site.block_index = 0; blocks.left() > 0; ++site.block_index) {
    // With file_size 0 the writer reads no block at all, so nothing after that is a refusal.
    if (blocks.position() == e.file_size)
      Later(later, At(PayloadFault::kBlocksPastFileSize, site,
                      "block " + N(site.block_index) + " follows once the running position has reached file_size " +
                          N(e.file_size) + "; the block writer never reads it"));
    if (!blocks.Next()) {
      if (blocks.stream_failed()) {
        *ok = false;
        return {};
      }
      if (blocks.short_head())
        return At(PayloadFault::kBlocks, site,
                  "the last " + N(blocks.left()) + " bytes of the data are too few for a block head");
      return At(PayloadFault::kBlocks, site,
                "block length " + N(blocks.block().length) + " reaches past the entry's data (" + N(blocks.left()) +
                    " bytes left)");
    }
    if (!(*ok = blocks.SkipBytes())) return {};
    const uint32_t skip = blocks.block().skip;
    const uint64_t start = blocks.block().start;
    const uint64_t position = blocks.position();
    if (position > e.file_size)
      Later(later, At(PayloadFault::kBlocksPastFileSize, site,
                      "the running position after block " + N(site.block_index) + " is " + N(position) +
                          ", past file_size " + N(e.file_size)));
    if (skip > kMaxBlockStart || start > kMaxBlockStart)
      Later(later, At(PayloadFault::kSeekRange, site,
                      "block " + N(site.block_index) + " starts at " + N(start) + " (skip " + N(skip) + ")"));
  }
  return {};
}

// The data of a whole-file entry is its new content: file_size bytes with digest new_md5. The
// digest is taken from `known` when it is there.
Finding WalkWholeFile(EntryCursor* entries, const FaultSite& site, const WholeFileDigests* known, bool* ok) {
  const PatchEntry& e = entries->entry();
  const Digest* given = nullptr;
  if (known) {
    const auto it = known->find(site.entry_offset);
    if (it != known->end()) given = &it->second;
  }
  Md5Context md5;
  if (!(*ok = entries->SkipData(e.data_size, given ? nullptr : &md5))) return {};
  if (e.data_size != e.file_size)
    return At(PayloadFault::kWholeFileSize, site,
              "data_size " + N(e.data_size) + " differs from file_size " + N(e.file_size));
  Digest digest;
  if (given) {
    digest = *given;
  } else {
    digest = md5.Finish();
  }
  if (std::memcmp(digest.data(), e.new_md5, 16) != 0)
    return At(PayloadFault::kWholeFileDigest, site, "new_md5 is not the digest of the entry's data");
  return {};
}

// The engine's rules on the entry's head, with the path joined to an empty game directory: a
// real one adds its length, which VerifyAgainst judges.
Finding CheckTarget(const PatchEntry& e, const FaultSite& site) {
  const PayloadFault fault = CheckEntryTarget(e, 0);
  if (fault == PayloadFault::kNone) return {};
  if (fault != PayloadFault::kPathTooLong) return At(fault, site, "");
  // Only a path with its NUL within the field gets as far as the length rules.
  const size_t limit = KindOf(e) == EntryKind::kWholeFile ? kMaxWholeFileTarget : kMaxTargetPath;
  const size_t joined = 1 + std::strlen(e.path);
  if (joined > limit)
    return At(fault, site,
              "joined to a game directory the path has at least " + N(joined) + " bytes, more than " + N(limit));
  return At(fault, site, "");
}

void Count(EntryKind kind, PackageVerdict* verdict) {
  ++verdict->entry_count;
  if (kind == EntryKind::kSkip) ++verdict->skip_entries;
  if (kind == EntryKind::kWholeFile) ++verdict->whole_entries;
  if (kind == EntryKind::kInPlace) ++verdict->in_place_entries;
}

}  // namespace

Finding WalkEntries(PayloadStream* stream, uint32_t payload_size, PackageVerdict* verdict,
                    const WholeFileDigests* known) {
  std::unordered_map<std::string, uint32_t> last_touch;  // target key -> index of the last entry on it
  // The first fault of all, and the first of each later stage: the in-place target check (a
  // position past file_size) before the entry phase (a seek out of reach).
  Finding first, target, seek;
  // A rule of the whole-package check ends the walk: the installer refuses there, whatever came
  // before it.
  const auto refused = [&](const Finding& found) {
    verdict->installer_fault = found.fault;
    Later(&first, found);
    return first;
  };
  const auto later = [&](const Finding& found) {
    if (found.fault == PayloadFault::kBlocksPastFileSize) Later(&target, found);
    if (found.fault == PayloadFault::kSeekRange) Later(&seek, found);
    Later(&first, found);
  };
  EntryCursor entries(stream->source(), payload_size);
  FaultSite site;
  site.has_entry = true;
  for (EntryStep step; (step = entries.Next()) != EntryStep::kEnd;) {
    if (step == EntryStep::kStreamFailed) return {};
    site.entry_index = entries.index();
    site.entry_offset = entries.offset();
    site.path.clear();
    if (!entries.head_inside())
      return refused(
          At(PayloadFault::kEntryHead, site,
             N(entries.left_for_head()) + " bytes are left in the payload, fewer than a 300-byte entry head"));
    const PatchEntry& e = entries.entry();  // e.data is not used: the data is still in the stream
    const void* nul = std::memchr(e.path, '\0', kEntryPathSize);
    site.path.assign(e.path, nul ? static_cast<const char*>(nul) - e.path : kEntryPathSize);
    const EntryKind kind = KindOf(e);
    Count(kind, verdict);
    if (step == EntryStep::kFault)
      return refused(At(
          PayloadFault::kEntryData, site,
          "data_size " + N(e.data_size) + " reaches past the payload (" + N(entries.left_for_data()) + " bytes left)"));
    Finding found = CheckTarget(e, site);
    if (found.fault != PayloadFault::kNone) return refused(found);

    bool ok = true;
    if (kind == EntryKind::kInPlace) {
      Finding in_blocks;
      found = WalkBlocks(&entries, site, &in_blocks, &ok);
      later(in_blocks);
      if (ok && found.fault != PayloadFault::kNone) return refused(found);
    } else if (kind == EntryKind::kWholeFile) {
      found = WalkWholeFile(&entries, site, known, &ok);
      later(found);
    } else {
      ok = entries.SkipData(e.data_size);
    }
    if (!ok) return {};

    if (kind != EntryKind::kSkip) {
      auto [it, fresh] = last_touch.try_emplace(TargetKey(e.path), site.entry_index);
      if (!fresh) {
        verdict->retouched.push_back(it->second);
        it->second = site.entry_index;
      }
    }
  }
  std::sort(verdict->retouched.begin(), verdict->retouched.end());
  verdict->installer_fault = target.fault != PayloadFault::kNone ? target.fault
                             : seek.fault != PayloadFault::kNone ? seek.fault
                                                                 : first.fault;
  return first;
}
