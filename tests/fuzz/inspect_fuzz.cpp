// Fuzz target: inspect on any byte string, held against the installer itself. The view must
// be consistent in itself, and its verdict must be the engine's: the same bytes are applied
// in a sandbox whose update.ini holds the package's own base version, and the first broken
// rule inspect names must be the failure the engine reports (a well-formed package must get
// through to the entry phase).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_sandbox.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/fuzz/seed_payloads.h"
#include "tests/fuzz/verify_oracle.h"
#include "tools/format/package_writer.h"
#include "tools/verify/package_view.h"

namespace {

void CheckView(const PackageView& view, size_t size) {
  FuzzCheck(view.package_size == size, "the view has the package's size");
  FuzzCheck(!view.has_header || view.has_preamble, "a header only after a preamble");
  FuzzCheck(!view.has_payload || view.has_header, "a payload only after a header");
  FuzzCheck(view.entries.size() == view.entry_count, "every entry is kept when no limit is given");
  FuzzCheck(!view.well_formed() || (view.has_payload && view.digest_matches), "well formed means a verified payload");
  FuzzCheck(view.well_formed() == (view.fault == PayloadFault::kNone) && view.errors.size() <= 1,
            "one verdict: the first broken rule, or none");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const PackageView view = InspectPackage(data, static_cast<uint32_t>(size), 0);
  CheckView(view, size);

  // The sandbox at the package's version when one can match it.
  std::string version = kSandboxVersion;
  const bool matchable = !view.has_header || VersionFor(view.header.base_version, &version);
  if (ClaimsLargePayload(data, size)) return 0;  // inspect itself has run on it
  FuzzSandbox& sandbox = NextSandbox(matchable && version.empty() ? nullptr : version.c_str());
  const int code = sandbox.Apply(data, size).code;

  CheckFaultResult(view.fault, matchable, code);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds = SeedPackages(true);
  // Header cases: a version the sandbox matches by having no update.ini, one no a.b.c can
  // match, a 4 GiB - 1 claim, a stored payload one byte long, a bad digest.
  PackageParts layout;
  layout.payload = SeedPayloads().front();
  for (uint32_t base : {0xFFFFFFFFu, 1000000000u}) {
    layout.base_version = base;
    seeds.push_back(EncodePackage(layout));
  }
  layout.base_version = kSandboxBaseVersion;
  layout.payload_size = 0xFFFFFFFFu;
  seeds.push_back(EncodePackage(layout));
  layout.compressed = false;
  layout.payload_size = static_cast<uint32_t>(layout.payload.size() - 1);
  seeds.push_back(EncodePackage(layout));
  layout.payload_size.reset();
  layout.payload_md5 = Digest{1};
  seeds.push_back(EncodePackage(layout));
  return seeds;
}
