// VerifyAgainst: the dialog's directory check, the version check, then every entry simulated
// against the game directory as a stream, nothing in it touched.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "engine/block_overlay.h"
#include "engine/dir_check.h"
#include "engine/entry_cursor.h"
#include "engine/file_helpers.h"
#include "engine/link_check.h"
#include "engine/md5.h"
#include "engine/path_limits.h"
#include "engine/target_check.h"
#include "engine/target_key.h"
#include "engine/whole_file_check.h"
#include "platform/platform.h"
#include "tools/verify/in_place_sim.h"
#include "tools/verify/payload_stream.h"
#include "tools/verify/scratch_dir.h"
#include "tools/verify/verify_package.h"

namespace {

void Set(FileReport* f, FileStatus status, const char* problem, std::string detail) {
  f->status = status;
  f->problem = problem;
  f->detail = std::move(detail);
}

// Whether a file the installer opens for update (or copies over) at `path` would open: a
// read-only one would, since the installer clears the attribute first. The probe opens the
// file for update and closes it unwritten.
bool Updatable(const char* path, PathKind kind) {
  if (kind == PathKind::kReadOnly) return true;
  FILE* f = PlatformOpenFile(path, "r+b");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

class DryRun {
 public:
  // `known`, when given, holds the digests of the whole files' data by the offset of their entry.
  DryRun(const PackageVerdict& verdict, const AgainstOptions& options, const WholeFileDigests* known,
         AgainstReport* report)
      : verdict_(verdict), options_(options), known_(known), report_(report) {}

  // False when the dry run itself could not go on (the payload or scratch space failed).
  bool Entry(EntryCursor* entries);

 private:
  bool WholeFile(EntryCursor* entries, const std::string& target, const std::string& key, FileReport* f);
  bool InPlace(EntryCursor* entries, const std::string& target, const std::string& key, FileReport* f);
  // What MakeDirs makes of `path`: it asks for a folder at every backslash, and one is made when
  // the folder it lies in exists by then. A '/' separates names for the file system but not for
  // MakeDirs, so a missing folder named before a '/' is never made.
  void MakeDirs(const char* path);
  // Whether the folder that holds `path`'s file exists on disk or has been made by the run.
  bool ParentExists(const char* path) const;
  bool FolderExists(const std::string& relative) const;
  // What is at `relative` (below the game directory) once the entries so far have run: a
  // folder MakeDirs made, a file a whole-file entry wrote, or else what is on disk.
  PathKind Kind(const std::string& relative) const;
  bool Written(const std::string& relative) const { return files_.count(TargetKey(relative.c_str())) != 0; }
  // The length of the first folder along `path` that exists as something other than a folder:
  // MakeDirs cannot make it, so no file below it can be created. 0 when none.
  size_t BlockedParent(const char* path) const;

  bool Retouched(uint32_t index) const {
    return std::binary_search(verdict_.retouched.begin(), verdict_.retouched.end(), index);
  }
  // A scratch file for the result of entry `index` when a later entry reads it; no file (and
  // true) otherwise.
  bool OpenResult(uint32_t index, std::string* path, FILE** out);
  void KeepResult(const std::string& key, const std::string& path, FILE* out, bool ok);

  const PackageVerdict& verdict_;
  const AgainstOptions& options_;
  const WholeFileDigests* known_;
  AgainstReport* report_;
  ScratchDir scratch_;
  std::unordered_map<std::string, std::string> results_;  // target key -> scratch file
  std::unordered_set<std::string> made_;                  // target keys of the folders the run makes
  std::unordered_set<std::string> files_;                 // target keys of the files whole-file entries write
};

PathKind DryRun::Kind(const std::string& relative) const {
  const std::string key = TargetKey(relative.c_str());
  if (made_.count(key) != 0) return PathKind::kDirectory;
  if (files_.count(key) != 0) return PathKind::kFile;
  return PlatformPathKind((options_.game_dir + "\\" + relative).c_str());
}

size_t DryRun::BlockedParent(const char* path) const {
  for (const char* p = path; *p != '\0'; p += PlatformCharBytes(p)) {
    if (*p != '\\' && *p != '/') continue;
    const PathKind kind = Kind(std::string(path, static_cast<size_t>(p - path)));
    if (kind != PathKind::kMissing && kind != PathKind::kDirectory) return static_cast<size_t>(p - path);
  }
  return 0;
}

// The relative folder that holds what `path` up to `end` names: the part before its last
// separator of either kind, separators at the end not counted ("a/b/" lies in "a"); false when
// there is none (it lies in the game directory).
bool ParentOf(const char* path, const char* end, std::string* parent) {
  const char* name_end = path;
  for (const char* p = path; p < end; p += PlatformCharBytes(p))
    if (*p != '\\' && *p != '/') name_end = p + PlatformCharBytes(p);
  const char* last = nullptr;
  for (const char* p = path; p < name_end; p += PlatformCharBytes(p))
    if (*p == '\\' || *p == '/') last = p;
  if (last == nullptr) return false;
  parent->assign(path, static_cast<size_t>(last - path));
  return true;
}

bool DryRun::FolderExists(const std::string& relative) const {
  if (TargetKey(relative.c_str()).empty()) return true;  // the game directory itself
  return Kind(relative) == PathKind::kDirectory;
}

void DryRun::MakeDirs(const char* path) {
  for (const char* p = path; *p != '\0'; p += PlatformCharBytes(p)) {
    if (*p != '\\') continue;
    const std::string folder(path, static_cast<size_t>(p - path));
    std::string parent;
    if (Kind(folder) == PathKind::kMissing && (!ParentOf(path, p, &parent) || FolderExists(parent)))
      made_.insert(TargetKey(folder.c_str()));
  }
}

bool DryRun::ParentExists(const char* path) const {
  std::string parent;
  return !ParentOf(path, path + std::strlen(path), &parent) || FolderExists(parent);
}

bool DryRun::OpenResult(uint32_t index, std::string* path, FILE** out) {
  *out = nullptr;
  if (!Retouched(index)) return true;
  *path = scratch_.NewFile();
  if (path->empty()) return false;
  *out = std::fopen(path->c_str(), "wb");
  return *out != nullptr;
}

void DryRun::KeepResult(const std::string& key, const std::string& path, FILE* out, bool ok) {
  if (out == nullptr) return;
  ok = std::fclose(out) == 0 && ok;
  auto it = results_.find(key);
  if (it != results_.end()) std::remove(it->second.c_str());
  if (ok) {
    results_[key] = path;
  } else {
    std::remove(path.c_str());
    results_.erase(key);
  }
}

bool DryRun::WholeFile(EntryCursor* entries, const std::string& target, const std::string& key, FileReport* f) {
  const PatchEntry& e = entries->entry();
  const Digest* given = nullptr;  // the data's digest, when the whole-package check took it
  if (known_) {
    const auto it = known_->find(entries->offset());
    if (it != known_->end()) given = &it->second;
  }
  std::string result_path;
  FILE* out;
  if (!OpenResult(f->entry_index, &result_path, &out)) return false;
  Md5Context md5;
  bool written = true;
  for (uint64_t n = e.data_size; n > 0;) {
    const unsigned char* data;
    size_t got = entries->TakeData(&data, n);
    if (got == 0) {
      if (out) std::fclose(out);
      return false;
    }
    if (!given) md5.Update(data, static_cast<uint32_t>(got));
    if (out && std::fwrite(data, 1, got, out) != got) written = false;
    n -= got;
  }
  if (out && !written) {
    std::fclose(out);
    return false;
  }
  KeepResult(key, result_path, out, true);
  if (given) {
    f->result_md5 = *given;
  } else {
    f->result_md5 = md5.Finish();
  }
  f->has_result_md5 = true;

  const size_t parent = BlockedParent(e.path);
  const std::string temp = target + ".tmp";
  const PathKind target_kind = Kind(e.path);
  const PathKind temp_kind = Kind(std::string(e.path) + ".tmp");
  if (parent != 0)
    Set(f, FileStatus::kWouldFail, "parent-not-dir",
        "its first " + std::to_string(parent) + " bytes name a file, not a folder, so the folder cannot be made");
  else if (!ParentExists(e.path))
    Set(f, FileStatus::kWouldFail, "parent-missing",
        "a folder on its path is named before a '/', which the installer does not make folders at");
  else if (target_kind == PathKind::kDirectory || target_kind == PathKind::kOther)
    Set(f, FileStatus::kWouldFail, "not-a-file",
        target_kind == PathKind::kDirectory ? "a directory is in its place" : "something other than a file is there");
  else if (temp_kind == PathKind::kDirectory || temp_kind == PathKind::kOther)
    Set(f, FileStatus::kWouldFail, "temp-not-a-file", "its temporary file's place (.tmp) is taken by a non-file");
  else if (temp_kind == PathKind::kReadOnly)
    Set(f, FileStatus::kWouldFail, "temp-read-only", "a read-only .tmp file left beside it cannot be rewritten");
  else if (temp_kind == PathKind::kFile && !Written(std::string(e.path) + ".tmp") &&
           !Updatable(temp.c_str(), temp_kind))
    Set(f, FileStatus::kWouldFail, "temp-not-writable", "the .tmp file left beside it cannot be rewritten");
  else if (target_kind != PathKind::kMissing && !Written(e.path) && !Updatable(target.c_str(), target_kind))
    Set(f, FileStatus::kWouldFail, "not-writable", "it cannot be opened for writing");
  else if (std::memcmp(f->result_md5.data(), e.new_md5, 16) != 0)
    Set(f, FileStatus::kWouldFail, "result-digest",
        "the new file's digest is " + DigestHex(f->result_md5) + ", new_md5 is " + DigestHex(DigestFrom(e.new_md5)));
  if (f->status == FileStatus::kOk || f->problem == "result-digest") files_.insert(key);
  return true;
}

bool DryRun::InPlace(EntryCursor* entries, const std::string& target, const std::string& key, FileReport* f) {
  const PatchEntry& e = entries->entry();
  auto earlier = results_.find(key);
  const bool scratch = earlier != results_.end();
  const PathKind kind = scratch ? PathKind::kFile : Kind(e.path);

  // The installer's check before its first write: the target opens for update (after its
  // read-only attribute is cleared), read from what an earlier entry left when one did.
  FILE* old = nullptr;
  if (kind == PathKind::kMissing) {
    Set(f, FileStatus::kMissing, "missing", "the file does not exist");
  } else if (kind == PathKind::kDirectory || kind == PathKind::kOther) {
    Set(f, FileStatus::kWouldFail, "not-a-file",
        kind == PathKind::kDirectory ? "a directory is in its place" : "something other than a file is there");
  } else if (!scratch && (old = OpenInPlaceTarget(target.c_str())) == nullptr) {
    Set(f, FileStatus::kWouldFail, "not-writable", "it cannot be opened for update");
  } else if (scratch && (old = std::fopen(earlier->second.c_str(), "rb")) == nullptr) {
    Set(f, FileStatus::kWouldFail, "not-readable", "what an earlier entry made of it cannot be read");
  }
  if (old == nullptr) {
    // The installer would stop here; a later entry on the same file finds it as it is.
    return entries->SkipData(e.data_size);
  }

  std::string result_path;
  FILE* out;
  if (!OpenResult(f->entry_index, &result_path, &out)) {
    std::fclose(old);
    return false;
  }
  const InPlaceResult sim = SimulateInPlace(entries, old, out);
  std::fclose(old);
  KeepResult(key, result_path, out, sim.ok);
  if (!sim.ok) return false;
  f->has_found_md5 = true;
  f->found_md5 = sim.old_md5;
  f->has_result_md5 = true;
  f->result_md5 = sim.new_md5;
  const bool found_old = std::memcmp(sim.old_md5.data(), e.old_md5, 16) == 0;
  const std::string found =
      found_old ? std::string()
                : "its digest is " + DigestHex(sim.old_md5) + ", old_md5 is " + DigestHex(DigestFrom(e.old_md5));
  if (e.data_size == 0) {
    // Without blocks the installer asks only that the file be there.
    if (!found_old) f->detail = found + "; the installer only asks that it be there";
  } else if (sim.writer_fails) {
    Set(f, FileStatus::kWouldFail, "seek", "the block writer cannot seek to one of its blocks");
  } else if (ResultIsNew(sim.new_length, sim.new_md5, e.file_size, e.new_md5)) {
    if (std::memcmp(sim.old_md5.data(), e.new_md5, 16) == 0)
      f->detail = "it has new_md5 already; the blocks leave it so";
    else if (!found_old)
      f->detail = found + ", yet the blocks give new_md5 (only bytes they overwrite differ)";
  } else if (!found_old) {
    Set(f, FileStatus::kDiffers, "old-digest",
        found + "; the blocks would not give new_md5, so the installer refuses it before its first write");
  } else {
    Set(f, FileStatus::kWouldFail, "result-digest",
        "the patched file would be " + std::to_string(sim.new_length) + " bytes with digest " + DigestHex(sim.new_md5) +
            ", not " + std::to_string(e.file_size) + " bytes with new_md5 " + DigestHex(DigestFrom(e.new_md5)));
  }
  return true;
}

bool DryRun::Entry(EntryCursor* entries) {
  const PatchEntry& e = entries->entry();  // the data is still in the stream
  FileReport f;
  f.entry_index = entries->index();
  f.path = e.path;  // NUL-terminated: the package is well formed
  f.kind = KindOf(e);
  bool ok = true;
  const size_t limit = f.kind == EntryKind::kWholeFile ? kMaxWholeFileTarget : kMaxTargetPath;
  char target[kPathSize];
  // The installer's whole-package check holds every entry's path to the limit, skip entries too.
  if (CheckEntryTarget(e, options_.game_dir.size()) == PayloadFault::kPathTooLong ||
      (f.kind != EntryKind::kSkip && !JoinPath(target, options_.game_dir.c_str(), e.path))) {
    Set(&f, FileStatus::kWouldFail, "path-too-long",
        "joined to the game directory the path exceeds " + std::to_string(limit) +
            " bytes; the installer refuses the whole package");
    ok = entries->SkipData(e.data_size);
  } else if (f.kind == EntryKind::kSkip) {
    ok = entries->SkipData(e.data_size);
  } else {
    MakeDirs(e.path);
    if (f.kind == EntryKind::kWholeFile) {
      ok = WholeFile(entries, target, TargetKey(e.path), &f);
    } else {
      ok = InPlace(entries, target, TargetKey(e.path), &f);
    }
  }
  switch (f.status) {
    case FileStatus::kOk:
      ++report_->ok;
      break;
    case FileStatus::kMissing:
      ++report_->missing;
      break;
    case FileStatus::kDiffers:
      ++report_->differs;
      break;
    case FileStatus::kWouldFail:
      ++report_->would_fail;
      break;
  }
  report_->files.push_back(std::move(f));
  return ok;
}

// Moves an entry's report to would-fail, keeping the counts.
void MarkWouldFail(AgainstReport* report, FileReport* f, const char* problem, std::string detail) {
  uint32_t* counts[] = {&report->ok, &report->missing, &report->differs, &report->would_fail};
  --*counts[static_cast<int>(f->status)];
  ++report->would_fail;
  Set(f, FileStatus::kWouldFail, problem, std::move(detail));
}

// The installer's own checks before its first write, by the engine's code, on the entry heads
// alone (their data is not read by them): the link walk, then the whole files' folders, targets
// and temporary files. The first entry each refuses is marked as the installer refuses it.
void PreWriteChecks(const std::vector<unsigned char>& heads, const std::string& game_dir, AgainstReport* report) {
  const uint32_t size = static_cast<uint32_t>(heads.size());
  // They follow the whole-package check, which a path too long for this directory fails.
  if (CheckPayload(heads.data(), size, game_dir.c_str()).fault != PayloadFault::kNone) return;
  FolderSet seen;  // each folder looked at once, as the installer's walk looks at it
  EntryCursor entries(heads.data(), size);
  while (entries.Next() == EntryStep::kEntry) {
    const char* text = nullptr;
    char found[kPathSize];
    if (!FindLinkOnEntry(entries.entry(), game_dir.c_str(), &text, found, &seen)) continue;
    FileReport& f = report->files[entries.index()];
    char target[kPathSize];
    JoinPath(target, game_dir.c_str(), f.path.c_str());
    const std::string link = found;
    const char* where = link == target                         ? "the file itself"
                        : link == std::string(target) + ".tmp" ? "its .tmp"
                                                               : "a folder on its way";
    MarkWouldFail(report, &f, "link",
                  std::string(where) +
                      " is a symbolic link, junction or other reparse point: the installer refuses the package "
                      "before its first write with the open-failure text naming it (-7)");
    return;  // the installer goes no further
  }
  TargetRefusal whole;
  if (CheckWholeFileTargets(heads.data(), size, game_dir.c_str(), &whole)) return;
  FileReport& f = report->files[whole.entry_offset / kEntryHeadSize];
  if (f.status == FileStatus::kWouldFail) return;  // named already, and more closely
  if (whole.on_temp)
    MarkWouldFail(report, &f, "temp-not-creatable",
                  "its .tmp cannot be created (its folder cannot be made or takes no new file, or a .tmp left there "
                  "cannot be rewritten): the installer refuses the package before its first write (-7)");
  else
    MarkWouldFail(report, &f, "not-replaceable",
                  "no copy can replace it: the installer refuses the package before its first write (-11)");
}

}  // namespace

AgainstReport VerifyAgainst(const unsigned char* bytes, uint64_t size, const PackageVerdict& verdict,
                            const AgainstOptions& options, const VerifyProgress& progress, const HeldPayload* held) {
  AgainstReport report;
  report.base_version = verdict.header.base_version;
  const char* dir = options.game_dir.c_str();
  report.game_dir_check = CheckGameDirectory(dir, options.game_id.c_str());
  report.game_dir_accepted = report.game_dir_check.accepted();
  report.installed_version = InstalledVersion(dir);
  report.version_matches = static_cast<uint32_t>(report.installed_version) == verdict.header.base_version;
  if (!verdict.well_formed() || size > UINT32_MAX) {
    report.failure = "the package is not well formed";
    return report;
  }

  const uint32_t payload_size = verdict.header.payload_size;
  // The held payload is the one VerifyPackage digested and walked: read as it is, undigested.
  const bool from_held = held != nullptr && held->held() && held->size == payload_size;
  PayloadStream stream(from_held ? held->data : bytes + kPreambleSize + verdict.header_size,
                       from_held ? payload_size : verdict.stored_size,
                       !from_held && (verdict.header.flags & kFlagCompressed) != 0, payload_size, &progress,
                       !from_held);
  DryRun run(verdict, options, from_held ? &held->whole_digests : nullptr, &report);
  std::vector<unsigned char> heads;  // every entry head with its data_size 0: a payload of heads alone
  EntryCursor entries(stream.source(), payload_size);
  EntryStep step;
  while ((step = entries.Next()) == EntryStep::kEntry) {
    const unsigned char* head = entries.entry().head;
    heads.insert(heads.end(), head, head + kEntryHeadSize - 4);
    heads.insert(heads.end(), 4, 0);
    if (!run.Entry(&entries)) break;
  }
  if (step != EntryStep::kEnd) {
    report.failure = stream.failure().empty() ? "scratch space for the simulation could not be written"
                                              : "the payload could not be read again: " + stream.failure();
    return report;
  }
  PreWriteChecks(heads, options.game_dir, &report);
  return report;
}
