// The build's bar, messages and summary.
#include "tools/cli/build_output.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "tools/cli/display.h"
#include "tools/cli/json_vocabulary.h"
#include "tools/cli/progress_bar.h"

namespace {

// The two phases' bars, made when a phase first reports.
std::optional<ProgressBar> diff_bar;
// At file scope because DrawBuildProgress is a plain function handed to the build as its callback:
// it has to find the same bar on the next report, and EndBuildProgress has to see whether one was
// made.
std::optional<ProgressBar> write_bar;

// These ids are the "kind" values of the JSON warnings, so changing one changes what scripts read.
// Without a default case, a compiler that checks enum switches can point out a Kind that has no
// id; its notes would show "?".
const char* NoteKindId(BuildNote::Kind kind) {
  switch (kind) {
    case BuildNote::Kind::kOnlyInOld:
      return "only-in-old";
    case BuildNote::Kind::kSymlink:
      return "symlink";
    case BuildNote::Kind::kEmptyFolder:
      return "empty-folder";
    case BuildNote::Kind::kSpecialFile:
      return "special-file";
    case BuildNote::Kind::kLowerVersion:
      return "lower-version";
    case BuildNote::Kind::kHardLink:
      return "hard-link";
    case BuildNote::Kind::kOverInstallerLimit:
      return "over-installer-limit";
  }
  return "?";
}

// Divides by 1048576 and rounds to one decimal: 1572864 bytes give "1.5". The largest uint64_t
// gives 16 characters, so the buffer cannot cut the number short.
std::string Mib(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

void DrawBuildProgress(const BuildProgress& p) {
  if (p.phase == BuildProgress::Phase::kDiff) {
    if (!diff_bar) diff_bar.emplace("diffing");
    diff_bar->Draw(p.files_done, p.files_total,
                   std::to_string(p.files_done) + "/" + std::to_string(p.files_total) + " files");
    return;
  }
  // Reached on every writing report, not just the first, so End must tolerate being called again.
  // The diff bar's line has to end before the writing bar draws on the same stderr.
  if (diff_bar) diff_bar->End();
  if (!write_bar) write_bar.emplace("writing");
  write_bar->Draw(p.bytes_done, p.bytes_total, Mib(p.bytes_done) + "/" + Mib(p.bytes_total) + " MiB");
}

// Covers a build that stopped in either phase: one that failed while diffing has made only
// diff_bar, and one run without the progress callback has made neither.
void EndBuildProgress() {
  if (diff_bar) diff_bar->End();
  if (write_bar) write_bar->End();
}

void PrintBuildMessages(const BuildResult& result) {
  for (const BuildNote& note : result.notes)
    std::fprintf(stderr, "selfpatch build: warning: %s\n", DisplayUtf8(note.message).c_str());
  if (result.status != kBuildOk) std::fprintf(stderr, "selfpatch build: %s\n", DisplayUtf8(result.error).c_str());
}

void PrintBuildText(const BuildResult& result, const std::string& package, bool stored, bool keep_unchanged,
                    FILE* out) {
  if (result.status != kBuildOk) return;  // the error is on stderr
  const BuildSummary& s = result.summary;
  std::fprintf(out, "package: %s\n", DisplayUtf8(package).c_str());
  std::fprintf(out, "version: %s -> %s\n", VersionText(s.base_version).c_str(), VersionText(s.new_version).c_str());
  // The whole-file total is a sum: 3 new and 2 replaced files print "5 whole-file (3 new, 2
  // replaced)". The cast on its first term widens the sum to the type %llu needs.
  std::fprintf(
      out, "entries: %llu whole-file (%llu new, %llu replaced), %llu in-place (%llu block%s), %llu unchanged%s\n",
      static_cast<unsigned long long>(s.whole_new) + s.whole_changed, static_cast<unsigned long long>(s.whole_new),
      static_cast<unsigned long long>(s.whole_changed), static_cast<unsigned long long>(s.in_place),
      static_cast<unsigned long long>(s.blocks), s.blocks == 1 ? "" : "s", static_cast<unsigned long long>(s.unchanged),
      keep_unchanged ? " (listed)" : " (left out)");
  std::fprintf(out, "changed bytes: %llu\n", static_cast<unsigned long long>(s.changed_bytes));
  std::fprintf(out, "payload: %llu bytes, %s\n", static_cast<unsigned long long>(s.payload_size),
               stored ? "stored" : "bzip2");
  std::fprintf(out, "package size: %llu bytes\n", static_cast<unsigned long long>(s.package_size));
  std::fprintf(out, "game directory: at most %llu bytes long\n", static_cast<unsigned long long>(s.longest_game_dir));
  std::fprintf(out, "time: %.2f s, %u jobs\n", s.seconds, s.jobs);
  if (!result.notes.empty()) std::fprintf(out, "warnings: %zu (on stderr)\n", result.notes.size());
}

// Unlike the text form, this prints a document on failure too, with the status, error and warnings
// but none of the summary's keys. ordered_json keeps the keys in the order they are put in.
void PrintBuildJson(const BuildResult& result, const std::string& package, bool stored, bool keep_unchanged,
                    FILE* out) {
  using json = nlohmann::ordered_json;
  const BuildSummary& s = result.summary;
  // Made as an array from the start, so that a build without notes prints [] and not null.
  json notes = json::array();
  for (const BuildNote& note : result.notes)
    notes.push_back(
        {{"kind", NoteKindId(note.kind)}, {"path", DisplayUtf8(note.path)}, {"message", DisplayUtf8(note.message)}});
  json doc;
  doc["status"] = result.status;
  if (result.status != kBuildOk) {
    doc["error"] = DisplayUtf8(result.error);
  } else {
    doc["package"] = DisplayUtf8(package);
    PutVersion(&doc, "base_version", s.base_version);
    PutVersion(&doc, "new_version", s.new_version);
    // The package's entries by kind, as every command counts them; kept unchanged files are
    // in-place entries without data. "entries" says what became of the files.
    doc["entry_counts"] =
        EntryCounts(s.whole_new + s.whole_changed, s.in_place + (keep_unchanged ? s.unchanged : 0), 0);
    // With 3 in-place and 2 unchanged files, in_place is 3 here whether or not unchanged files are
    // kept, while the in-place count given to EntryCounts is 5 when they are kept and 3 when not.
    doc["entries"] = {{"whole_new", s.whole_new},
                      {"whole_changed", s.whole_changed},
                      {"in_place", s.in_place},
                      {"unchanged", s.unchanged}};
    doc["blocks"] = s.blocks;
    doc["changed_bytes"] = s.changed_bytes;
    doc["compressed"] = !stored;
    doc["payload_size"] = s.payload_size;
    doc["package_size"] = s.package_size;
    doc["longest_game_dir"] = s.longest_game_dir;
    doc["seconds"] = s.seconds;
    doc["jobs"] = s.jobs;
  }
  doc["warnings"] = notes;
  std::fprintf(out, "%s\n", doc.dump(2).c_str());
}
