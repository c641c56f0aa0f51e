// PrintVerifyText.
#include <cinttypes>

#include "tools/cli/display.h"
#include "tools/cli/game_dir_text.h"
#include "tools/cli/verify_output.h"
#include "tools/verify/installer_verdict.h"

namespace {

// Prints the verify report for people in a fixed order: the package line, the summary, the
// warnings, the verdict with its fault, then the game directory check if one was made.
// PrintVerifyText drives it; each finding goes through PrintFinding, which has
// PrintInstallerVerdict add what the installer does. Without a header the summary prints nothing,
// and without a payload it leaves out the entry counts.
void PrintSummary(const PackageVerdict& v, FILE* out) {
  if (!v.has_header) return;
  const PackageHeader& h = v.header;
  std::fprintf(out, "base version    %s (%" PRIu32 ")\n", VersionText(h.base_version).c_str(), h.base_version);
  std::fprintf(out, "payload         %" PRIu32 " bytes, %s\n", h.payload_size,
               (h.flags & kFlagCompressed) ? "compressed" : "stored");
  if (v.has_payload)
    std::fprintf(out, "entries         %" PRIu32 ": %" PRIu32 " in-place, %" PRIu32 " whole, %" PRIu32 " skip\n",
                 v.entry_count, v.in_place_entries, v.whole_entries, v.skip_entries);
}

void PrintAgainst(const VerifyRun& run, FILE* out) {
  // Needs run.against to be set; PrintVerifyText calls this only then.
  const AgainstReport& a = *run.against;
  std::fprintf(out, "\ngame directory  %s (game id %s): %s\n", run.game_dir.c_str(), DisplayPath(run.game_id).c_str(),
               a.game_dir_accepted ? "accepted" : "not a game directory");
  std::fprintf(out, "game id         %s, %s\n", DisplayPath(run.game_id).c_str(), run.game_id_source);
  if (!a.game_dir_accepted)
    std::fprintf(out, "                why: %s\n", GameDirReason(a.game_dir_check, run.game_id).c_str());
  // A negative version means unreadable; the test comes before the cast to unsigned, which would
  // otherwise turn -1 into a huge number.
  std::string installed = a.installed_version < 0 ? std::string("unreadable")
                                                  : VersionText(static_cast<uint32_t>(a.installed_version)) + " (" +
                                                        std::to_string(a.installed_version) + ")";
  std::fprintf(out, "version         installed %s, base_version %s: %s\n", installed.c_str(),
               VersionText(a.base_version).c_str(), a.version_matches ? "matches" : "differs");
  if (!a.files.empty()) std::fprintf(out, "\n%-10s  %-8s  %s\n", "status", "kind", "path");
  for (const FileReport& f : a.files) {
    // The widths 10 and 8 repeat those of the heading above, so both lines must change together to
    // keep the columns aligned.
    std::fprintf(out, "%-10s  %-8s  %s\n", FileStatusId(f.status), KindName(f.kind), DisplayPath(f.path).c_str());
    if (f.status != FileStatus::kOk) std::fprintf(out, "            %s: %s\n", f.problem.c_str(), f.detail.c_str());
  }
  std::fprintf(
      out, "\nfiles           %zu: %" PRIu32 " ok, %" PRIu32 " missing, %" PRIu32 " differs, %" PRIu32 " would fail\n",
      a.files.size(), a.ok, a.missing, a.differs, a.would_fail);
  // A dry run that broke off gets no final answer: the failure is printed in place of "would
  // apply" or "would not apply".
  if (!a.failure.empty())
    std::fprintf(out, "dry run incomplete: %s\n", a.failure.c_str());
  else
    std::fprintf(out, "%s\n", a.would_apply() ? "would apply" : "would not apply");
}

}  // namespace

// The form for warnings: the finding's own rule is also the one whose installer outcome is shown,
// so the extra line about a rule met first never appears.
void PrintFinding(const char* lead, const Finding& f, FILE* out) { PrintFinding(lead, f, f.fault, out); }

void PrintFinding(const char* lead, const Finding& f, PayloadFault installer, FILE* out) {
  std::fprintf(out, "%s [%s]: %s\n", lead, FaultId(f.fault), DescribeFault(f.fault));
  if (f.site.has_entry)
    std::fprintf(out, "  entry %" PRIu32 " at payload offset %" PRIu32 ": %s\n", f.site.entry_index,
                 f.site.entry_offset, DisplayPath(f.site.path).c_str());
  if (f.site.has_block) std::fprintf(out, "  block %" PRIu32 "\n", f.site.block_index);
  if (!f.detail.empty()) std::fprintf(out, "  %s\n", f.detail.c_str());
  PrintInstallerVerdict(installer, out);
  // Printed only when the installer line above speaks of another rule than the finding, which
  // could otherwise look like a contradiction; kNone has no rule to name.
  if (installer != f.fault && installer != PayloadFault::kNone)
    std::fprintf(out, "  (the installer meets [%s] first: %s)\n", FaultId(installer), DescribeFault(installer));
}

// InstallerVerdictOf maps the rule to an action, and the action picks the wording; stage and code
// appear only where the installer does not apply the package.
void PrintInstallerVerdict(PayloadFault fault, FILE* out) {
  const InstallerVerdict v = InstallerVerdictOf(fault);
  switch (v.action) {
    case InstallerAction::kApplies:
      std::fprintf(out, "  installer: applies it anyway: %s\n", v.effect);
      break;
    case InstallerAction::kRefuses:
      std::fprintf(out, "  installer: refuses it at %s, code %d: %s\n", v.stage, v.code, v.effect);
      break;
    case InstallerAction::kStopsAtEntry:
      std::fprintf(out, "  installer: stops at %s, code %d: %s\n", v.stage, v.code, v.effect);
      break;
  }
}

void PrintVerifyText(const VerifyRun& run, FILE* out) {
  const PackageVerdict& v = *run.verdict;
  std::fprintf(out, "package         %s (%" PRIu64 " bytes)\n", run.package.c_str(), v.package_size);
  PrintSummary(v, out);
  for (const Finding& w : v.warnings) PrintFinding("warning", w, out);
  if (v.well_formed())
    std::fprintf(out, "well formed\n");
  else
    PrintFinding("malformed", v.fault, v.installer_fault, out);
  if (run.against) PrintAgainst(run, out);
}
