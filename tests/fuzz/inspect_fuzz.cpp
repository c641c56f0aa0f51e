// Fuzz target: inspect on any byte string, held against the installer itself. The view must
// be consistent in itself, and its verdict must be the engine's: the same bytes are applied
// in a sandbox whose update.ini holds the package's own base version, and the first broken
// rule inspect names must be the failure the engine reports (a well-formed package must get
// through to the entry phase).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/result_codes.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_sandbox.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/fuzz/seed_payloads.h"
#include "tools/cli/package_view.h"
#include "tools/format/package_writer.h"

namespace {

bool Is(const Problem& p, const char* rule) { return p.rule == rule; }

// Rules of the preamble and header, which the installer checks before the version.
bool HeaderRule(const Problem& p) {
  for (const char* rule : {"short-package", "bad-magic", "format-version", "short-header", "header-size-past-end"})
    if (Is(p, rule)) return true;
  return false;
}

// The result the engine must give for the first rule inspect found broken after the header:
// the payload's own failures, or the whole-payload check's refusal as a format fault.
int PayloadCode(const Problem& first) {
  if (Is(first, "unpack")) return PATCH_E_UNPACK;
  if (Is(first, "stored-size")) return PATCH_E_SIZE;
  if (Is(first, "digest")) return PATCH_E_DIGEST;
  return PATCH_E_FORMAT;
}

// A path that fits with inspect's empty game directory but not below the sandbox's.
bool TooLongBelow(const PackageView& view, const std::string& game) {
  for (const EntryView& e : view.entries) {
    size_t limit = e.kind == EntryKind::kWholeFile ? 255 : 259;
    if (game.size() + 1 + e.path.size() > limit) return true;
  }
  return false;
}

void CheckView(const PackageView& view, size_t size) {
  FuzzCheck(view.package_size == size, "the view has the package's size");
  FuzzCheck(!view.has_header || view.has_preamble, "a header only after a preamble");
  FuzzCheck(!view.has_payload || view.has_header, "a payload only after a header");
  FuzzCheck(view.entries.size() == view.entry_count, "every entry is kept when no limit is given");
  FuzzCheck(!view.well_formed() || (view.has_payload && view.digest_matches), "well formed means a verified payload");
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
  FuzzSandbox sandbox(matchable && version.empty() ? nullptr : version.c_str());
  const int code = sandbox.Apply(data, size).code;

  if (!view.well_formed() && HeaderRule(view.errors.front())) {
    FuzzCheck(code == PATCH_E_FORMAT, "a broken preamble or header is the installer's format failure");
  } else if (!matchable) {
    FuzzCheck(code == PATCH_E_VERSION, "a package for no version a.b.c meets the version check");
  } else if (!view.well_formed()) {
    FuzzCheck(code == PayloadCode(view.errors.front()), "inspect's first broken rule is the installer's failure");
  } else {
    FuzzCheck(code == PATCH_OK || code == PATCH_E_OPEN || code == PATCH_E_UPDATE || code == PATCH_E_REPLACE ||
                  (code == PATCH_E_FORMAT && TooLongBelow(view, sandbox.game())),
              "a package inspect finds well formed gets through to the entry phase");
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  for (const std::string& payload : SeedPayloads()) {
    PackageSpec layout;
    layout.base_version = kSandboxBaseVersion;
    layout.payload = payload;
    layout.compressed = seeds.size() % 2 == 0;
    seeds.push_back(EncodePackage(layout));
  }
  // Header cases: a version the sandbox matches by having no update.ini, one no a.b.c can
  // match, a 4 GiB - 1 claim, a stored payload one byte long, a bad digest.
  PackageSpec layout;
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
