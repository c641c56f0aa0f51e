// Runs a fuzz target without libFuzzer: over the files named on the command line, or, with
// none, over inputs made here from a good package (truncations and single-bit damage at every
// position of the preamble, header and first entry).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/package_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Run(const std::string& input) {
  // A copy of exactly the input's size, so the sanitizers see any read past its end.
  std::vector<uint8_t> copy(input.begin(), input.end());
  LLVMFuzzerTestOneInput(copy.data(), copy.size());
}

std::vector<std::string> Seeds() {
  std::vector<EntrySpec> entries = {
      WholeFileEntry("a\\b.txt", "whole"),
      InPlaceEntry("c.bin", 8, {{1, "xy"}, {2, "z"}}, Digest{1}, Digest{2}),
      SkipEntry("s", "data"),
  };
  std::vector<std::string> seeds;
  for (bool compressed : {false, true}) {
    PackageSpec layout;
    layout.base_version = 0xFFFFFFFFu;  // matches the unreadable version of a missing directory
    layout.compressed = compressed;
    layout.payload = EncodePayload(entries);
    seeds.push_back(EncodePackage(layout));
  }
  seeds.push_back(EncodePayload(entries));
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  size_t runs = 0;
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      Run(std::string(std::istreambuf_iterator<char>(in), {}));
      ++runs;
    }
  } else {
    for (const std::string& seed : Seeds()) {
      for (size_t n = 0; n <= seed.size(); n += (n < 700 ? 1 : 97), ++runs) Run(seed.substr(0, n));
      size_t span = seed.size() < 700 ? seed.size() : 700;
      for (size_t at = 0; at < span; ++at)
        for (int bit = 0; bit < 8; ++bit, ++runs) {
          std::string damaged = seed;
          damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
          Run(damaged);
        }
    }
  }
  std::printf("%zu inputs replayed\n", runs);
  return 0;
}
