// Fuzz target: any byte string as a package, applied to a private game directory whose
// update.ini holds the version the seeds are built for, so that inputs that keep the header
// and digest get through to the entries. The sandbox checks the engine's promises after the
// run.
#include <cstdint>

#include "tests/fuzz/fuzz_sandbox.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/fuzz/seed_payloads.h"
#include "tools/format/package_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (ClaimsLargePayload(data, size)) return 0;
  FuzzSandbox& sandbox = NextSandbox();
  sandbox.Apply(data, size);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  for (const std::string& payload : SeedPayloads()) {
    for (bool compressed : {false, true}) {
      PackageParts layout;
      layout.base_version = kSandboxBaseVersion;
      layout.compressed = compressed;
      layout.payload = payload;
      seeds.push_back(EncodePackage(layout));
    }
  }
  // Header forms the reader accepts: a longer header, one that overlaps the payload, and
  // bytes after the bzip2 stream.
  PackageParts layout;
  layout.base_version = kSandboxBaseVersion;
  layout.payload = SeedPayloads().front();
  layout.header_size = 40;
  layout.stored = std::string(12, '\0') + Compress(layout.payload);
  seeds.push_back(EncodePackage(layout));
  layout.stored.reset();
  layout.header_size = 28;
  layout.trailing = "after the stream";
  seeds.push_back(EncodePackage(layout));
  // A compressed package claiming more payload than its stream yields.
  layout.trailing.clear();
  layout.payload_size = 1u << 20;
  seeds.push_back(EncodePackage(layout));
  // Another installed version.
  layout.payload_size.reset();
  layout.base_version = 7179;
  seeds.push_back(EncodePackage(layout));
  return seeds;
}
