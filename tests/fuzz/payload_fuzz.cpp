// Fuzz target: any byte string as the payload of a package with the right digest, so every
// input passes the header, version and digest checks and meets the whole-payload check, and
// the inputs it lets through run the entry phase and the block writer on a private game
// directory. The first byte picks the form: bit 0 set, a compressed package; bit 1 set, a
// game_dir that ends in a backslash. The sandbox checks the engine's promises after the run;
// verify's verdict on the package must be the engine's, and for a well-formed payload verify's
// dry run on the sandbox must foretell the run: where it stops, or every file it leaves.
#include <cstdint>

#include "tests/fuzz/fuzz_sandbox.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/fuzz/seed_payloads.h"
#include "tests/fuzz/verify_oracle.h"
#include "tools/format/package_writer.h"

namespace {

constexpr uint8_t kCompressed = 0x01;
constexpr uint8_t kTrailingSeparator = 0x02;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  PackageParts layout;
  layout.base_version = kSandboxBaseVersion;
  layout.compressed = (data[0] & kCompressed) != 0;
  layout.payload.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string package = EncodePackage(layout);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(package.data());
  const bool trailing = (data[0] & kTrailingSeparator) != 0;

  FuzzSandbox& sandbox = NextSandbox();
  const PackageVerdict verdict = VerifyPackage(bytes, package.size());
  CheckVerdict(verdict, package.size());
  // The dry run is given the game directory as the run gets it, trailing backslash and all.
  AgainstReport dry;
  if (verdict.well_formed()) dry = DryRun(sandbox, bytes, package.size(), verdict, trailing);
  const RunResult run = sandbox.Apply(package, trailing);
  CheckVerdictResult(verdict, true, run.code);
  if (verdict.well_formed() && dry.failure.empty()) CheckForetold(dry, run, sandbox.game());
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  const std::vector<std::string> payloads = SeedPayloads();
  for (size_t i = 0; i < payloads.size(); ++i) {
    // Every payload stored, and one of each pair also compressed or below a trailing separator.
    seeds.push_back(std::string(1, '\0') + payloads[i]);
    seeds.push_back(std::string(1, static_cast<char>(i % 2 ? kCompressed : kTrailingSeparator)) + payloads[i]);
  }
  return seeds;
}
