// Fuzz target: any byte string as a stub for make-installer (headers, section table and all),
// read and stamped under the promises of StampAndCheck. Seeds: built-in stub images with and
// without base relocations after their resources.
#include <cstdint>

#include "tests/fuzz/fuzz_seeds.h"
#include "tests/fuzz/stub_common.h"
#include "tests/support/pe_fixture.h"

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  for (bool relocations : {true, false}) {
    const Bytes image = MakePeFixture(InstallerLikeResources(), {relocations, false});
    seeds.emplace_back(image.begin(), image.end());
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StampAndCheck(Bytes(data, data + size));
  return 0;
}
