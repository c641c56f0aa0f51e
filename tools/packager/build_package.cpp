// BuildPackage: the steps of a build, in order.
#include "tools/packager/build_package.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <utility>

#include "engine/installer_limit.h"
#include "engine/package_format.h"
#include "engine/task_runner.h"
#include "engine/version.h"
#include "platform/platform.h"
#include "tools/format/package_writer.h"
#include "tools/os/os.h"
#include "tools/packager/entry_choice.h"
#include "tools/packager/entry_path.h"
#include "tools/packager/file_analysis.h"
#include "tools/packager/package_stream.h"
#include "tools/packager/tree_scan.h"
#include "tools/packager/tree_version.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr const char* kIniName = "update.ini";

// NEW_DIR's own update.ini, whatever the case of its name (Windows finds "Update.ini" by that
// name, and the installer writes over it).
bool IsIni(const TreeFile& f) { return PlatformCompareNoCase(f.tree_path.c_str(), kIniName) == 0; }

// Sets the result's failure; false, for the step to return.
bool Refuse(BuildResult* result, int status, const std::string& error) {
  result->status = status;
  result->error = error;
  return false;
}

// One planned entry: a file of the scan and what it becomes.
struct Planned {
  const TreeFile* file;
  FilePair pair;
  FileAnalysis seen;
  Digest handed_old_md5{};   // the old digest, when the analysis handed it off
  std::string handed_error;  // that digest's failure
  EntryChoice choice = EntryChoice::kLeftOut;
};

unsigned JobsOf(const BuildOptions& options) { return options.jobs != 0 ? options.jobs : PlatformCoreCount(); }

// Update.ini last, the others by the bytes of their code page 936 paths.
void SortForPackage(std::vector<TreeFile>* files) {
  std::sort(files->begin(), files->end(), [](const TreeFile& a, const TreeFile& b) {
    bool a_ini = IsIni(a), b_ini = IsIni(b);
    if (a_ini != b_ini) return b_ini;
    return a.entry_path < b.entry_path;  // char_traits<char> compares as unsigned bytes
  });
}

// Runs AnalyzeFile over every planned file with `jobs` workers; the calling thread reports
// progress meanwhile. A worker that hands off a large file's old digest posts it for the next
// free worker, and takes it itself once its own file is done if nobody has. Returns the first
// failure in entry order, or "".
std::string AnalyzeAll(std::vector<Planned>* plan, unsigned jobs, const BuildOptions& options) {
  const size_t files = plan->size();
  FanOut run(files, jobs);
  BuildProgress progress;
  progress.files_total = files;
  run.Watch(kProgressInterval, [&](size_t done) {
    progress.files_done = done;
    if (options.progress) options.progress(progress);
  });
  std::vector<ReadBuffers> buffers(run.workers());
  const bool hand_off = run.workers() > 1;
  const size_t failed = run.Run([&](size_t i, unsigned worker) {
    Planned& p = (*plan)[i];
    HandOff to_other;
    if (hand_off)
      to_other = [&, i](const OldDigestJob& job) {
        run.Post(i, [&, i, job](unsigned other) {
          Planned& q = (*plan)[i];
          q.handed_error = RunOldDigest(job, &buffers[other], &q.handed_old_md5);
          return q.handed_error.empty();
        });
      };
    p.seen = AnalyzeFile(p.pair, options.keep_unchanged, &buffers[worker], to_other,
                         !options.stored && !options.raw_choice, jobs);
    return p.seen.error.empty();
  });
  if (failed < files) {
    const Planned& p = (*plan)[failed];
    return p.seen.error.empty() ? p.handed_error : p.seen.error;
  }
  for (Planned& p : *plan)
    if (p.seen.old_digest_handed_off) p.seen.old_md5 = p.handed_old_md5;
  progress.files_done = files;
  if (options.progress) options.progress(progress);
  return "";
}

// The entry's choice by the facts of its analysis.
EntryChoice Choose(const Planned& p, bool keep_unchanged) {
  ChoiceFacts facts;
  facts.has_old = p.file->has_old;
  facts.identical = p.seen.identical;
  facts.old_size = p.file->old_size;
  facts.new_size = p.file->new_size;
  facts.in_place_data = p.seen.blocks.data_size;
  facts.weighed = p.seen.weighed;
  facts.whole_cost = p.seen.whole_cost;
  facts.in_place_cost = p.seen.in_place_cost;
  facts.whole_required = IsIni(*p.file);
  facts.keep_unchanged = keep_unchanged;
  facts.path_fits_whole = FitsEntryKind(p.file->entry_path, true);
  facts.path_fits_in_place = FitsEntryKind(p.file->entry_path, false);
  return ChooseEntry(facts);
}

uint64_t DataSizeOf(const Planned& p) {
  switch (p.choice) {
    case EntryChoice::kWholeFile:
      return p.file->new_size;
    case EntryChoice::kInPlace:
      return p.seen.blocks.data_size;
    default:
      return 0;
  }
}

// Writes the head and data of every listed entry into `out`.
bool WriteEntries(const std::vector<Planned>& plan, PackageStream* out, std::string* error) {
  ReadBuffers buffers;
  for (const Planned& p : plan) {
    if (p.choice == EntryChoice::kLeftOut) continue;
    const bool whole = p.choice == EntryChoice::kWholeFile;
    Digest old_md5{};
    if (!whole) old_md5 = p.seen.old_md5;
    unsigned char head[kEntryHeadSize];
    WriteEntryHead(head, p.file->entry_path, old_md5, p.seen.new_md5, static_cast<uint32_t>(p.file->new_size),
                   static_cast<uint32_t>(DataSizeOf(p)));
    if (!out->Write(head, sizeof head)) {
      *error = out->error();
      return false;
    }
    if (whole && !WriteWholeFileData(p.pair, p.seen, out, &buffers, error)) return false;
    if (p.choice == EntryChoice::kInPlace && !WriteInPlaceData(p.pair, p.seen, out, &buffers, error)) return false;
  }
  return true;
}

void Summarize(const std::vector<Planned>& plan, BuildSummary* s) {
  s->longest_game_dir = kMaxInPlacePath + 1;
  for (const Planned& p : plan) {
    switch (p.choice) {
      case EntryChoice::kLeftOut:
        ++s->unchanged;
        continue;
      case EntryChoice::kUnchanged:
        ++s->unchanged;
        break;
      case EntryChoice::kWholeFile:
        ++(p.file->has_old ? s->whole_changed : s->whole_new);
        s->changed_bytes += p.file->new_size;
        break;
      case EntryChoice::kInPlace:
        ++s->in_place;
        s->blocks += p.seen.blocks.blocks;
        s->changed_bytes += p.seen.blocks.changed_bytes;
        break;
      case EntryChoice::kNoRoom:
        break;
    }
    s->longest_game_dir =
        std::min(s->longest_game_dir, LongestGameDir(p.file->entry_path, p.choice == EntryChoice::kWholeFile));
  }
}

// The installer writes a whole file through "<target>.tmp" and deletes that file afterwards. A
// file of NEW_DIR by that name is therefore listed after it as a whole file of its own, which
// writes it again, whatever its own choice was; one only in OLD_DIR is reported as going away.
// Returns "" or why the package cannot be made.
std::string KeepTemporaryNames(std::vector<Planned>* plan, std::vector<BuildNote>* notes) {
  std::map<std::string, size_t> by_name;
  for (size_t i = 0; i < plan->size(); ++i) by_name[FoldCase((*plan)[i].file->entry_path)] = i;
  ReadBuffers buffers;
  for (size_t i = 0; i < plan->size(); ++i) {
    const Planned& p = (*plan)[i];
    if (p.choice != EntryChoice::kWholeFile) continue;
    const std::string temp_name = p.file->tree_path + ".tmp";
    for (BuildNote& note : *notes)
      if (note.kind == BuildNote::Kind::kOnlyInOld && PlatformCompareNoCase(note.path.c_str(), temp_name.c_str()) == 0)
        note.message = "only in OLD_DIR, and removed by the installer, which writes " + p.file->tree_path +
                       " through it: " + note.path;
    auto found = by_name.find(FoldCase(p.file->entry_path + ".tmp"));
    if (found == by_name.end()) continue;
    Planned& temp = (*plan)[found->second];
    if (found->second < i)
      return temp.file->tree_path + " comes before " + p.file->tree_path +
             ", which the installer writes through it (Windows ignores the case), and would be lost";
    if (temp.choice == EntryChoice::kWholeFile) continue;
    if (!FitsEntryKind(temp.file->entry_path, true))
      return temp.file->tree_path + " must be written whole after " + p.file->tree_path +
             ", which the installer writes through it, and its path is too long for that";
    if (temp.seen.new_md5 == Digest{}) {
      // Unchanged files were compared, not digested.
      FilePair alone = temp.pair;
      alone.old_path.clear();
      FileAnalysis digest = AnalyzeFile(alone, false, &buffers);
      if (!digest.error.empty()) return digest.error;
      temp.seen.new_md5 = digest.new_md5;
      temp.seen.new_seen = digest.new_seen;
    }
    temp.choice = EntryChoice::kWholeFile;
  }
  return "";
}

// The three paths of a build, absolute.
struct BuildPaths {
  std::string old_root, new_root, package;
};

bool ResolvePaths(const std::string& old_dir, const std::string& new_dir, const std::string& package_path,
                  BuildPaths* paths, BuildResult* result) {
  if (!AbsoluteFromArgument(old_dir, &paths->old_root))
    return Refuse(result, kBuildUnreadable, "OLD_DIR is not a usable path");
  if (!AbsoluteFromArgument(new_dir, &paths->new_root))
    return Refuse(result, kBuildUnreadable, "NEW_DIR is not a usable path");
  if (!AbsoluteFromArgument(package_path, &paths->package))
    return Refuse(result, kBuildUnreadable, "PACKAGE is not a usable path");
  // A package inside a tree would replace a game file, or become one in the next build.
  const bool in_new = PathIsBelow(paths->package, paths->new_root);
  if (in_new || PathIsBelow(paths->package, paths->old_root))
    return Refuse(result, kBuildUnreadable,
                  std::string("PACKAGE lies inside ") + (in_new ? "NEW_DIR" : "OLD_DIR") +
                      ": it would replace a game file or become one");
  NodeInfo existing;
  if (StatNode(paths->package, &existing) && existing.kind == NodeKind::kFolder)
    return Refuse(result, kBuildUnreadable, "PACKAGE is a folder");
  return true;
}

// OLD_DIR's version is the package's base; NEW_DIR's must differ, or the applied package would
// pass its own version check again, and be higher unless a downgrade is asked for.
bool CheckVersions(const BuildPaths& paths, const BuildOptions& options, BuildResult* result) {
  TreeVersion old_version = ReadTreeVersion(paths.old_root, "OLD_DIR");
  if (old_version.status != kBuildOk) return Refuse(result, old_version.status, old_version.error);
  TreeVersion new_version = ReadTreeVersion(paths.new_root, "NEW_DIR");
  if (new_version.status != kBuildOk) return Refuse(result, new_version.status, new_version.error);
  result->summary.base_version = old_version.version;
  result->summary.new_version = new_version.version;
  if (new_version.version == old_version.version)
    return Refuse(result, kBuildSameVersion,
                  "NEW_DIR's version " + VersionText(new_version.version) +
                      " equals OLD_DIR's: the package would pass its own version check again after it is applied");
  if (PlatformCompareNoCase(new_version.game.c_str(), old_version.game.c_str()) != 0)
    return Refuse(result, kBuildOtherGame,
                  "NEW_DIR's [Setting] Game \"" + PlatformCp936ToUtf8(new_version.game.c_str()) +
                      "\" differs from OLD_DIR's \"" + PlatformCp936ToUtf8(old_version.game.c_str()) + "\"");
  // Swapped trees make a package that takes every player back a release; only on purpose.
  if (new_version.version < old_version.version && !options.allow_downgrade)
    return Refuse(result, kBuildDowngrade,
                  "NEW_DIR's version " + VersionText(new_version.version) + " is lower than OLD_DIR's " +
                      VersionText(old_version.version) +
                      ": the package would take the game back a release (were OLD_DIR and NEW_DIR swapped? "
                      "--allow-downgrade builds it on purpose)");
  if (new_version.version < old_version.version)
    result->notes.push_back({BuildNote::Kind::kLowerVersion, "",
                             "NEW_DIR's version " + VersionText(new_version.version) + " is lower than OLD_DIR's " +
                                 VersionText(old_version.version)});
  return true;
}

// The files of both trees, paired and in package order, update.ini last.
bool PairTrees(const BuildPaths& paths, TreeScan* scan, BuildResult* result) {
  *scan = ScanTrees(paths.old_root, paths.new_root);
  result->notes.insert(result->notes.end(), scan->notes.begin(), scan->notes.end());
  if (scan->status != kBuildOk) return Refuse(result, scan->status, scan->error);
  SortForPackage(&scan->files);
  if (scan->files.empty() || !IsIni(scan->files.back()))
    return Refuse(result, kBuildNoVersion, "NEW_DIR's update.ini is not a regular file");
  return true;
}

// One planned entry per file of the scan, with the paths its analysis reads.
std::vector<Planned> PlanEntries(const TreeScan& scan, const BuildPaths& paths) {
  std::vector<Planned> plan(scan.files.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    const TreeFile& f = scan.files[i];
    plan[i].file = &f;
    plan[i].pair.name = f.tree_path;
    plan[i].pair.new_path = NativeTreePath(paths.new_root, f.tree_path);
    if (f.has_old) plan[i].pair.old_path = NativeTreePath(paths.old_root, f.tree_path);
    plan[i].pair.old_size = f.old_size;
    plan[i].pair.new_size = f.new_size;
  }
  return plan;
}

bool AnalyzeEntries(std::vector<Planned>* plan, const BuildOptions& options, BuildResult* result) {
  const std::string error = AnalyzeAll(plan, result->summary.jobs, options);
  return error.empty() || Refuse(result, kBuildUnreadable, error);
}

// What the package does with a file, for the notes.
std::string WhatIsDone(EntryChoice choice) {
  switch (choice) {
    case EntryChoice::kWholeFile:
    case EntryChoice::kInPlace:
      return std::string(choice == EntryChoice::kWholeFile ? "replaces it whole" : "writes its changes into it") +
             " by this name alone, and the installer never writes through a file with more than one name: on an "
             "install linked the same way it refuses the file before the first write or replaces this name alone";
    case EntryChoice::kUnchanged:
      return "only insists that it is there";
    default:
      return "leaves it alone (unchanged)";
  }
}

std::string NamesText(uint32_t links, const std::vector<std::string>& others, const char* tree) {
  std::string text = std::to_string(links) + " names";
  if (others.empty()) return text + ", none other in " + tree;
  text += ": also ";
  for (size_t i = 0; i < others.size(); ++i) text += (i == 0 ? "" : ", ") + others[i];
  if (others.size() + 1 < links) text += " and " + std::to_string(links - 1 - others.size()) + " outside " + tree;
  return text;
}

// Files with more than one name. The package knows names only: in OLD_DIR, what it writes to a
// linked name would reach every name of that file on an install linked alike, which the
// installer does not let happen; in NEW_DIR, each name becomes a file of its own on the disk.
void NoteHardLinks(const std::vector<Planned>& plan, std::vector<BuildNote>* notes) {
  for (const Planned& p : plan) {
    const TreeFile& f = *p.file;
    if (f.has_old && f.old_links > 1)
      notes->push_back({BuildNote::Kind::kHardLink, f.tree_path,
                        "hard link in OLD_DIR: " + f.tree_path + " has " +
                            NamesText(f.old_links, f.old_aliases, "OLD_DIR") + "; the package " +
                            WhatIsDone(p.choice)});
    if (f.new_links > 1)
      notes->push_back({BuildNote::Kind::kHardLink, f.tree_path,
                        "hard link in NEW_DIR: " + f.tree_path + " has " +
                            NamesText(f.new_links, f.new_aliases, "NEW_DIR") +
                            "; the package holds each name as a file of its own, so an install gets separate copies"});
  }
}

// Each file's entry, and the payload's size, which must fit the format's 32 bits.
bool ChooseEntries(std::vector<Planned>* plan, const BuildOptions& options, BuildResult* result) {
  for (Planned& p : *plan) {
    p.choice = Choose(p, options.keep_unchanged);
    if (p.choice == EntryChoice::kNoRoom)
      return Refuse(result, kBuildBadPath,
                    p.file->tree_path + ": the path is longer than " + std::to_string(kMaxWholeFilePath) +
                        " bytes in code page 936, too long for a whole-file entry (which also needs \".tmp\")");
  }
  const std::string error = KeepTemporaryNames(plan, &result->notes);
  if (!error.empty()) return Refuse(result, kBuildBadPath, error);
  uint64_t payload_size = 0;
  for (const Planned& p : *plan)
    if (p.choice != EntryChoice::kLeftOut) payload_size += kEntryHeadSize + DataSizeOf(p);
  if (payload_size > UINT32_MAX)
    return Refuse(result, kBuildTooLarge,
                  "the payload would be " + std::to_string(payload_size) + " bytes, more than a package can hold (" +
                      std::to_string(UINT32_MAX) + ")");
  Summarize(*plan, &result->summary);
  result->summary.payload_size = payload_size;
  NoteHardLinks(*plan, &result->notes);
  return true;
}

// The payload streamed into the package file, the header last, with progress now and then.
bool WritePackage(const std::vector<Planned>& plan, const BuildPaths& paths, const BuildOptions& options,
                  BuildResult* result) {
  PackageStream out;
  if (!out.Open(paths.package, !options.stored, result->summary.jobs))
    return Refuse(result, kBuildUnreadable, out.error());
  BuildProgress progress;
  progress.phase = BuildProgress::Phase::kWrite;
  progress.bytes_total = result->summary.payload_size;
  if (options.progress) options.progress(progress);
  Clock::time_point last = Clock::now();
  out.SetTick([&] {
    if (!options.progress || Clock::now() - last < kProgressInterval) return;
    last = Clock::now();
    progress.bytes_done = out.bytes_done();
    options.progress(progress);
  });
  std::string error;
  if (!WriteEntries(plan, &out, &error)) {
    out.Discard();
    return Refuse(result, kBuildUnreadable, error);
  }
  if (!out.Finish(result->summary.base_version))
    return Refuse(result, kBuildUnreadable, out.error().empty() ? "cannot write " + paths.package : out.error());
  progress.bytes_done = result->summary.payload_size;
  if (options.progress) options.progress(progress);
  result->summary.package_size = out.package_size();
  if (const std::string note = InstallerLimitNote(result->summary.package_size); !note.empty())
    result->notes.push_back({BuildNote::Kind::kOverInstallerLimit, "", note});
  return true;
}

}  // namespace

BuildResult BuildPackage(const std::string& old_dir, const std::string& new_dir, const std::string& package_path,
                         const BuildOptions& options) {
  const Clock::time_point start = Clock::now();
  BuildResult result;
  result.summary.jobs = JobsOf(options);
  BuildPaths paths;
  TreeScan scan;
  // 1. The three paths, absolute.
  if (!ResolvePaths(old_dir, new_dir, package_path, &paths, &result)) return result;
  // 2. The versions of both trees.
  if (!CheckVersions(paths, options, &result)) return result;
  // 3. The trees, paired.
  if (!PairTrees(paths, &scan, &result)) return result;
  // 4. Every file read, digested and diffed, in parallel.
  std::vector<Planned> plan = PlanEntries(scan, paths);
  if (!AnalyzeEntries(&plan, options, &result)) return result;
  // 5. Each file's entry, and the payload's size.
  if (!ChooseEntries(&plan, options, &result)) return result;
  // 6. The payload streamed into the package file, the header last.
  if (!WritePackage(plan, paths, options, &result)) return result;
  result.summary.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}
