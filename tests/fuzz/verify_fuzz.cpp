// Fuzz target: verify on any byte string, held against the installer itself. The verdict must
// be consistent in itself and name the failure the engine reports when the same bytes are
// applied in a sandbox at the package's own base version; for a well-formed package, the dry
// run against that sandbox must change nothing, and must foretell the real run: the entry the
// installer stops at, or success with every target as the dry run computed it.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "engine/md5.h"
#include "engine/result_codes.h"
#include "platform/platform.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_sandbox.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/fuzz/seed_payloads.h"
#include "tools/package_writer.h"
#include "tools/verify/target_key.h"
#include "tools/verify/verify_package.h"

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

// The engine's result for the verdict's fault once the version has matched.
int PayloadCode(PayloadFault f) {
  if (f == PayloadFault::kStoredSize) return PATCH_E_SIZE;
  if (f == PayloadFault::kUnpack) return PATCH_E_UNPACK;
  if (f == PayloadFault::kDigest) return PATCH_E_DIGEST;
  return PATCH_E_FORMAT;  // the whole-payload check's refusals
}

void CheckVerdict(const PackageVerdict& v, size_t size) {
  FuzzCheck(v.package_size == size, "the verdict has the package's size");
  FuzzCheck(!v.has_payload || v.has_header, "a payload only after a header");
  FuzzCheck(!v.well_formed() || v.has_payload, "well formed means a payload read to its end");
  if (v.well_formed())
    FuzzCheck(v.skip_entries + v.whole_entries + v.in_place_entries == v.entry_count,
              "the entries of a well-formed payload are all of one kind or another");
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

// An entry at which the installer stops, as the dry run sees it.
bool Stops(const FileReport& f) {
  return f.status == FileStatus::kMissing || (f.status == FileStatus::kWouldFail && f.problem != "result-digest");
}

// The dry run against the real run on the same directory.
void CheckForetold(const AgainstReport& dry, const RunResult& run, const std::string& game) {
  for (const FileReport& f : dry.files)
    if (f.problem == "path-too-long") {
      FuzzCheck(run.code == PATCH_E_FORMAT, "a path the dry run finds too long is refused");
      return;
    }
  size_t stop = 0;
  while (stop < dry.files.size() && !Stops(dry.files[stop])) ++stop;
  if (stop < dry.files.size()) {
    FuzzCheck(run.code == PATCH_E_OPEN || run.code == PATCH_E_UPDATE || run.code == PATCH_E_REPLACE,
              "the run fails where the dry run says it stops");
    size_t at20 = 0, at_error = 0;
    for (size_t i = 0; i < run.events.size(); ++i) {
      if (run.events[i].kind == Reported::kProgress && run.events[i].position == 20 && at20 == 0) at20 = i;
      if (run.events[i].kind == Reported::kError) at_error = i;
    }
    FuzzCheck(at_error - at20 - 1 == stop, "the run stops at the entry the dry run names");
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const PackageVerdict verdict = VerifyPackage(data, size);
  CheckVerdict(verdict, size);
  if (ClaimsLargePayload(data, size)) return 0;  // verify itself has run on it

  std::string version = kSandboxVersion;
  const bool matchable = !verdict.has_header || VersionFor(verdict.header.base_version, &version);
  FuzzSandbox sandbox(matchable && version.empty() ? nullptr : version.c_str());

  AgainstReport dry;
  const bool dry_run = verdict.well_formed() && matchable;
  if (dry_run) {
    const Tree before = sandbox.Snapshot();
    AgainstOptions options;
    options.game_dir = sandbox.game();
    options.game_id = "fuzz";
    dry = VerifyAgainst(data, size, verdict, options);
    FuzzCheck(sandbox.Snapshot() == before, "the dry run changes nothing");
    FuzzCheck(dry.version_matches && dry.game_dir_accepted, "the dry run accepts the sandbox at the package's version");
    FuzzCheck(dry.files.size() == verdict.entry_count, "the dry run reports every entry");
  }

  const RunResult run = sandbox.Apply(data, size);
  const PayloadFault fault = verdict.fault.fault;
  if (HeaderFault(fault)) {
    FuzzCheck(run.code == PATCH_E_FORMAT, "a broken preamble or header is the installer's format failure");
  } else if (!matchable) {
    FuzzCheck(run.code == PATCH_E_VERSION, "a package for no version a.b.c meets the version check");
  } else if (TrustedFault(fault)) {
    FuzzCheck(EntryPhase(run.code) || run.code == PATCH_E_FORMAT, "a payload the installer trusts gets through");
  } else if (fault != PayloadFault::kHeaderSize) {  // accepted by the installer; verify reads no further
    FuzzCheck(run.code == PayloadCode(fault), "the verdict's fault is the installer's failure");
  }
  if (dry_run && dry.failure.empty()) CheckForetold(dry, run, sandbox.game());
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  for (const std::string& payload : SeedPayloads()) {
    PackageSpec layout;
    layout.base_version = kSandboxBaseVersion;
    layout.payload = payload;
    layout.compressed = seeds.size() % 2 == 1;
    seeds.push_back(EncodePackage(layout));
  }
  // Entries that touch one file twice, and a digest that is not the result's.
  const Digest d1 = SomeDigest(1), d2 = SomeDigest(2);
  PackageSpec layout;
  layout.base_version = kSandboxBaseVersion;
  layout.payload = EncodePayload({WholeFileEntry("twice.txt", "first version"),
                                  InPlaceEntry("twice.txt", 13, {{0, "F"}, {5, "V"}}, d1, d2),
                                  InPlaceEntry("a.bin", 64, {{0, "A"}}, Md5Of(kSandboxFiles[0][1]), d2)});
  seeds.push_back(EncodePackage(layout));
  layout.header_size = 30;
  layout.stored = std::string(2, '\0') + Compress(layout.payload);
  seeds.push_back(EncodePackage(layout));
  return seeds;
}
