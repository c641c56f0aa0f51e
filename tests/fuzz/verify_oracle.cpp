// The checks of verify_oracle.h.
#include "tests/fuzz/verify_oracle.h"

#include <cstdint>
#include <cstring>
#include <map>

#include "engine/md5.h"
#include "engine/result_codes.h"
#include "engine/target_key.h"
#include "platform/platform.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/verify_texts.h"
#include "tools/verify/installer_verdict.h"

namespace {

bool HeaderFault(PayloadFault f) {
  return f == PayloadFault::kShortPackage || f == PayloadFault::kBadMagic || f == PayloadFault::kFormatVersion ||
         f == PayloadFault::kShortHeader || f == PayloadFault::kHeaderSizePastEnd;
}

// Faults the engine trusts the payload digest for: it goes on to the entries.
bool TrustedFault(PayloadFault f) {
  return f == PayloadFault::kNone || f == PayloadFault::kBlocksPastFileSize || f == PayloadFault::kSeekRange ||
         f == PayloadFault::kWholeFileSize || f == PayloadFault::kWholeFileDigest;
}

bool EntryPhase(int code) {
  return code == PATCH_OK || code == PATCH_E_OPEN || code == PATCH_E_UPDATE || code == PATCH_E_REPLACE;
}

std::string Md5OfFile(const std::string& engine_path) {
  FILE* f = PlatformOpenFile(engine_path.c_str(), "rb");
  FuzzCheck(f != nullptr, "a file the dry run foretold is there after the run");
  Md5Context md5;
  unsigned char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) md5.Update(chunk, static_cast<uint32_t>(n));
  std::fclose(f);
  md5.Finalize();
  std::string digest(16, '\0');
  md5.CopyDigest(reinterpret_cast<unsigned char*>(&digest[0]));
  return digest;
}

// An in-place entry the installer refuses before its first write, as the dry run sees it.
bool Refused(const FileReport& f) { return f.kind == EntryKind::kInPlace && f.status != FileStatus::kOk; }

// A whole-file entry at which the installer stops, as the dry run sees it.
bool Stops(const FileReport& f) { return f.status == FileStatus::kWouldFail && f.problem != "result-digest"; }

// The index of the error among `run`'s reports, counted in entries after position 20.
size_t EntriesBeforeTheError(const RunResult& run) {
  size_t at20 = 0, at_error = 0;
  for (size_t i = 0; i < run.events.size(); ++i) {
    if (run.events[i].kind == Reported::kProgress && run.events[i].position == 20 && at20 == 0) at20 = i;
    if (run.events[i].kind == Reported::kError) at_error = i;
  }
  return at_error - at20 - 1;
}

}  // namespace

void CheckVerdict(const PackageVerdict& v, size_t size) {
  FuzzCheck(v.package_size == size, "the verdict has the package's size");
  FuzzCheck(!v.has_payload || v.has_header, "a payload only after a header");
  FuzzCheck(!v.well_formed() || v.has_payload, "well formed means a payload read to its end");
  if (v.well_formed())
    FuzzCheck(v.skip_entries + v.whole_entries + v.in_place_entries == v.entry_count,
              "the entries of a well-formed payload are all of one kind or another");
}

void CheckForetold(const AgainstReport& dry, const RunResult& run, const std::string& game) {
  for (const FileReport& f : dry.files)
    if (f.problem == "path-too-long") {
      FuzzCheck(run.code == PATCH_E_FORMAT, "a path the dry run finds too long is refused");
      return;
    }
  size_t refused = 0;
  while (refused < dry.files.size() && !Refused(dry.files[refused])) ++refused;
  if (refused < dry.files.size()) {
    const FileReport& f = dry.files[refused];
    const bool opens = f.status != FileStatus::kMissing && f.problem != "not-a-file" && f.problem != "not-writable";
    FuzzCheck(run.code == (opens ? PATCH_E_UPDATE : PATCH_E_OPEN), "a target the dry run refuses is refused so");
    FuzzCheck(EntriesBeforeTheError(run) == 0, "a refused target stops the run before its first entry");
    return;
  }
  size_t stop = 0;
  while (stop < dry.files.size() && !Stops(dry.files[stop])) ++stop;
  if (stop < dry.files.size()) {
    FuzzCheck(run.code == PATCH_E_OPEN || run.code == PATCH_E_REPLACE, "the run fails where the dry run says it stops");
    FuzzCheck(EntriesBeforeTheError(run) == stop, "the run stops at the entry the dry run names");
    return;
  }
  FuzzCheck(run.code == PATCH_OK, "a run the dry run foretells to the end succeeds");
  std::map<std::string, const FileReport*> last;  // target -> the last entry that wrote it
  for (const FileReport& f : dry.files)
    if (f.kind != EntryKind::kSkip) last[TargetKey(f.path.c_str())] = &f;
  for (const auto& [key, f] : last) {
    FuzzCheck(f->has_result_md5, "the dry run computes every result");
    const std::string digest = Md5OfFile(game + "\\" + f->path);
    FuzzCheck(std::memcmp(digest.data(), f->result_md5.data(), 16) == 0,
              "every target ends as the dry run computed it");
  }
}

void CheckVerdictResult(const PackageVerdict& verdict, bool matchable, int code) {
  const PayloadFault f = verdict.installer_fault;
  FuzzCheck(verdict.well_formed() == (f == PayloadFault::kNone), "only a well-formed package has no installer rule");
  CheckFaultResult(f, matchable, code);
  // Read as the installer reads it, a package whose only fault is its header_size gets through.
  if (matchable && f == PayloadFault::kHeaderSize)
    FuzzCheck(EntryPhase(code) || code == PATCH_E_FORMAT, "a header_size the installer reads past gets through");
  // The payload's stages answer with their own code, which nothing after them can change.
  if (matchable && (f == PayloadFault::kStoredSize || f == PayloadFault::kUnpack || f == PayloadFault::kDigest))
    FuzzCheck(code == InstallerVerdictOf(f).code, "the payload stage the verdict names is where the run fails");
}

void CheckFaultResult(PayloadFault fault, bool matchable, int code) {
  if (HeaderFault(fault)) {
    FuzzCheck(code == PATCH_E_FORMAT && code == InstallerVerdictOf(fault).code,
              "a broken preamble or header is the installer's format failure");
  } else if (!matchable) {
    FuzzCheck(code == PATCH_E_VERSION, "a package for another version meets the version check");
  } else if (TrustedFault(fault)) {
    FuzzCheck(EntryPhase(code) || code == PATCH_E_FORMAT, "a payload the installer trusts gets through");
  } else if (fault == PayloadFault::kWindowsName) {
    // verify joins the path to no directory: below the sandbox's the path may also be too long,
    // which the installer finds first.
    FuzzCheck(code == PATCH_E_OPEN || code == PATCH_E_FORMAT, "a name Windows cannot create is refused");
  } else if (fault != PayloadFault::kHeaderSize) {  // accepted by the installer; judged by CheckVerdictResult
    // verify's own word on what the installer does, held against the run.
    const InstallerVerdict said = InstallerVerdictOf(fault);
    FuzzCheck(said.action == InstallerAction::kRefuses && code == said.code,
              "the verdict's fault is the installer's failure");
  }
}

AgainstReport DryRun(const FuzzSandbox& sandbox, const unsigned char* package, size_t size,
                     const PackageVerdict& verdict, bool trailing_separator, const HeldPayload* held) {
  const Tree before = sandbox.Snapshot();
  AgainstOptions options;
  options.game_dir = sandbox.game() + (trailing_separator ? "\\" : "");
  options.game_id = "fuzz";
  AgainstReport dry = VerifyAgainst(package, size, verdict, options);
  if (held != nullptr && held->held())
    FuzzCheck(ReportText(VerifyAgainst(package, size, verdict, options, nullptr, held)) == ReportText(dry),
              "the dry run on the held payload is the dry run on it decoded again");
  FuzzCheck(sandbox.Snapshot() == before, "the dry run changes nothing");
  FuzzCheck(dry.version_matches && dry.game_dir_accepted, "the dry run accepts the sandbox at the package's version");
  FuzzCheck(!dry.failure.empty() || dry.files.size() == verdict.entry_count, "the dry run reports every entry");
  return dry;
}
