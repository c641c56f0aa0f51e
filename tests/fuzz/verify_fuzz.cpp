// Fuzz target: verify on any byte string, held against the installer itself. The verdict must
// be consistent in itself and name the failure the engine reports when the same bytes are
// applied in a sandbox at the package's own base version; for a well-formed package, the dry
// run against that sandbox must change nothing, and must foretell the real run: the entry the
// installer stops at, or success with every target as the dry run computed it. The payload held
// once for both checks must give the same verdict and the same dry run as when it is streamed.
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_sandbox.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/fuzz/seed_payloads.h"
#include "tests/fuzz/verify_oracle.h"
#include "tests/support/verify_texts.h"
#include "tools/format/package_writer.h"
#include "tools/verify/verify_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const PackageVerdict verdict = VerifyPackage(data, size);
  CheckVerdict(verdict, size);
  if (ClaimsLargePayload(data, size)) return 0;  // verify itself has run on it
  // Held once for the dry run, the payload gives the same verdict as streamed.
  HeldPayload held;
  FuzzCheck(VerdictText(VerifyPackage(data, size, nullptr, &held)) == VerdictText(verdict),
            "the verdict on the held payload is the verdict on it streamed");

  std::string version = kSandboxVersion;
  const bool matchable = !verdict.has_header || VersionFor(verdict.header.base_version, &version);
  FuzzSandbox& sandbox = NextSandbox(matchable && version.empty() ? nullptr : version.c_str());

  const bool dry_run = verdict.well_formed() && matchable;
  AgainstReport dry;
  if (dry_run) dry = DryRun(sandbox, data, size, verdict, false, &held);
  const RunResult run = sandbox.Apply(data, size);
  CheckVerdictResult(verdict, matchable, run.code);
  if (dry_run && dry.failure.empty()) CheckForetold(dry, run, sandbox.game());
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds = SeedPackages(false);
  // Entries that touch one file twice, and a digest that is not the result's.
  const Digest d2 = SomeDigest(2);
  PackageParts layout;
  layout.base_version = kSandboxBaseVersion;
  layout.payload = EncodePayload(
      {WholeFileEntry("twice.txt", "first version"),
       InPlaceEntry("twice.txt", 13, {{0, "F"}, {5, "V"}}, Md5Of("first version"), Md5Of("First Version")),
       InPlaceEntry("a.bin", 64, {{0, "A"}}, Md5Of(kSandboxFiles[0][1]), d2)});
  seeds.push_back(EncodePackage(layout));
  layout.header_size = 30;
  layout.stored = std::string(2, '\0') + Compress(layout.payload);
  seeds.push_back(EncodePackage(layout));
  return seeds;
}
