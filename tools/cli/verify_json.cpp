// PrintVerifyJson, on nlohmann-json. Values that do not apply or could not be read are null.
#include <nlohmann/json.hpp>

#include "engine/digest.h"
#include "tools/cli/display.h"
#include "tools/cli/game_dir_text.h"
#include "tools/cli/json_vocabulary.h"
#include "tools/cli/verify_output.h"
#include "tools/verify/installer_verdict.h"

namespace {

using json = nlohmann::ordered_json;  // keys in the order written, for people reading it

// Builds the whole verify report as one ordered JSON document and writes it in a single print at
// the end. PrintVerifyJson fills the document from the run's verdict, and the helpers turn one
// structure each into a JSON value: header, finding, installer verdict, file and game directory
// report. Optional keys hold null rather than being left out, so a reader finds the same keys in
// the same order whatever the package holds. An empty digest is written as null too.
json DigestJson(const Digest& digest) { return IsEmptyDigest(digest.data()) ? json(nullptr) : json(DigestHex(digest)); }

// What the installer does with a package whose rule `fault` it meets first (the verdict's
// installer_fault), or with a warning's doubt.
json InstallerJson(PayloadFault fault) {
  const InstallerVerdict v = InstallerVerdictOf(fault);
  // Stage and code are written only for a refusal or a stop; when the installer applies the
  // package both are null and effect alone describes the outcome.
  const bool applies = v.action == InstallerAction::kApplies;
  return {{"verdict", InstallerActionId(v.action)},
          {"rule", fault == PayloadFault::kNone ? json(nullptr) : json(FaultId(fault))},
          {"stage", applies ? json(nullptr) : json(v.stage)},
          {"code", applies ? json(nullptr) : json(v.code)},
          {"effect", v.effect}};
}

json FindingJson(const Finding& f, PayloadFault installer) {
  // The site keys start as null and are replaced in place below, which keeps their position. The
  // entry and block parts are tested independently of each other.
  json out = {{"id", FaultId(f.fault)},  {"description", DescribeFault(f.fault)},
              {"detail", f.detail},      {"entry_index", nullptr},
              {"entry_offset", nullptr}, {"path", nullptr},
              {"block_index", nullptr},  {"installer", InstallerJson(installer)}};
  if (f.site.has_entry) {
    out["entry_index"] = f.site.entry_index;
    out["entry_offset"] = f.site.entry_offset;
    out["path"] = DisplayPath(f.site.path);
  }
  if (f.site.has_block) out["block_index"] = f.site.block_index;
  return out;
}

json HeaderJson(const PackageVerdict& v) {
  const PackageHeader& h = v.header;
  return {{"header_size", v.header_size},
          {"base_version", h.base_version},
          {"base_version_text", VersionText(h.base_version)},
          {"flags", h.flags},
          {"compressed", (h.flags & kFlagCompressed) != 0},
          {"payload_size", h.payload_size},
          {"payload_md5", DigestJson(DigestFrom(h.payload_md5))},
          {"stored_size", v.stored_size}};
}

json FileJson(const FileReport& f) {
  json out = {{"index", f.entry_index},   {"path", DisplayPath(f.path)},
              {"kind", KindName(f.kind)}, {"status", FileStatusId(f.status)},
              {"problem", nullptr},       {"detail", nullptr},
              {"found_md5", nullptr},     {"result_md5", nullptr}};
  if (f.status != FileStatus::kOk) {
    out["problem"] = f.problem;
    out["detail"] = f.detail;
  }
  // The digests hang on their own flags, not on the status, so a file that is ok can show them as
  // well.
  if (f.has_found_md5) out["found_md5"] = DigestJson(f.found_md5);
  if (f.has_result_md5) out["result_md5"] = DigestJson(f.result_md5);
  return out;
}

json AgainstJson(const VerifyRun& run) {
  // Dereferenced unchecked, so the caller must have tested run.against for null.
  const AgainstReport& a = *run.against;
  // A negative installed_version is written as null; it must be tested before the cast to unsigned
  // below, which would turn -1 into 4294967295.
  json installed = a.installed_version < 0 ? json(nullptr) : json(a.installed_version);
  json installed_text =
      a.installed_version < 0 ? json(nullptr) : json(VersionText(static_cast<uint32_t>(a.installed_version)));
  // Starts as an array, not a default value, so that a report without files prints [] instead of
  // null.
  json files = json::array();
  for (const FileReport& f : a.files) files.push_back(FileJson(f));
  // Null when there is no problem to name, and then the reason is null as well.
  const char* problem = GameDirProblemId(a.game_dir_check.problem);
  return {{"game_dir", run.game_dir},
          {"game_id", DisplayPath(run.game_id)},
          {"game_id_source", run.game_id_source_id},
          {"game_dir_accepted", a.game_dir_accepted},
          {"game_dir_problem", problem ? json(problem) : json(nullptr)},
          {"game_dir_reason", problem ? json(GameDirReason(a.game_dir_check, run.game_id)) : json(nullptr)},
          {"found_game_id", a.game_dir_check.problem == GameDirProblem::kOtherGame
                                ? json(DisplayPath(a.game_dir_check.found_game))
                                : json(nullptr)},
          {"installed_version", installed},
          {"installed_version_text", installed_text},
          {"base_version", a.base_version},
          {"base_version_text", VersionText(a.base_version)},
          {"version_matches", a.version_matches},
          {"files", files},
          {"counts", {{"ok", a.ok}, {"missing", a.missing}, {"differs", a.differs}, {"would_fail", a.would_fail}}},
          {"failure", a.failure.empty() ? json(nullptr) : json(a.failure)},
          {"would_apply", a.would_apply()}};
}

}  // namespace

void PrintVerifyJson(const VerifyRun& run, FILE* out) {
  const PackageVerdict& v = *run.verdict;
  json doc = {{"package", run.package},
              {"executable", run.installer.empty() ? json(nullptr) : json(run.installer)},
              {"package_size", v.package_size},
              {"header", nullptr},
              {"payload", nullptr}};
  // Header and payload stay null when the verdict does not have them, so a reader must test them
  // before reaching inside.
  if (v.has_header) doc["header"] = HeaderJson(v);
  if (v.has_payload)
    doc["payload"] = {{"md5", DigestJson(v.computed_md5)},
                      {"entry_count", v.entry_count},
                      {"in_place", v.in_place_entries},
                      {"whole", v.whole_entries},
                      {"skip", v.skip_entries},
                      {"entry_counts", EntryCounts(v.whole_entries, v.in_place_entries, v.skip_entries)}};
  doc["well_formed"] = v.well_formed();
  // The fault is shown with installer_fault, the rule the installer meets first, which may be
  // another one than the fault itself.
  doc["fault"] = v.well_formed() ? json(nullptr) : FindingJson(v.fault, v.installer_fault);
  // The installer's verdict beside the format's: what a program tests before it ships.
  doc["installer"] = InstallerJson(v.installer_fault);
  json warnings = json::array();
  // A warning has no separate installer fault, so its own rule is passed for both.
  for (const Finding& w : v.warnings) warnings.push_back(FindingJson(w, w.fault));
  doc["warnings"] = warnings;
  doc["against"] = run.against ? AgainstJson(run) : json(nullptr);
  // Text that is not valid UTF-8 (a command-line name, say) is replaced, never thrown over.
  std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace);
  std::fprintf(out, "%s\n", text.c_str());
}
