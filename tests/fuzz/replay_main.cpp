// Runs a fuzz target without libFuzzer, as CTest does in every Linux build:
//   <harness>_replay                    its seeds whole, every truncation of their first bytes
//                                       and one bit flipped in each of those bytes (half of
//                                       them each under the sanitizers)
//   <harness>_replay PATH...            each file named, or each file in a named directory
//                                       (a corpus, the kept regression inputs)
//   <harness>_replay --write-seeds DIR  writes the seeds into DIR, as libFuzzer's first corpus
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

// The damaged forms cover the bytes where the layers begin: preamble, header, first entry head.
constexpr size_t kDamagedSpan = 400;
// Every damaged form in the native build, which checks what the harness checks on each. Under
// the sanitizers (SELFPATCH_SMALL_INPUTS), where a run costs many times more, the truncations
// at even lengths and the flips at odd offsets: each byte of the span still ends an input or is
// damaged, and the flipped bit still goes round all eight.
#ifdef SELFPATCH_SMALL_INPUTS
constexpr size_t kDamagedStep = 2;
#else
constexpr size_t kDamagedStep = 1;
#endif

void Run(const std::string& input) {
  // A copy of exactly the input's size, so the sanitizers see any read past its end.
  std::vector<uint8_t> copy(input.begin(), input.end());
  LLVMFuzzerTestOneInput(copy.data(), copy.size());
}

size_t RunFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  Run(std::string(std::istreambuf_iterator<char>(in), {}));
  return 1;
}

size_t RunSeeds() {
  size_t runs = 0;
  for (const std::string& seed : FuzzSeeds()) {
    const size_t span = seed.size() < kDamagedSpan ? seed.size() : kDamagedSpan;
    // Past the first bytes the truncations thin out; the whole seed is run in any case.
    for (size_t n = 0; n < seed.size(); n += (n < span ? kDamagedStep : 97), ++runs) Run(seed.substr(0, n));
    Run(seed);
    ++runs;
    for (size_t at = kDamagedStep - 1; at < span; at += kDamagedStep, ++runs) {
      std::string damaged = seed;
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at / kDamagedStep % 8)));
      Run(damaged);
    }
  }
  return runs;
}

int WriteSeeds(const fs::path& dir) {
  fs::create_directories(dir);
  const std::vector<std::string> seeds = FuzzSeeds();
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream out(dir / ("seed-" + std::to_string(i)), std::ios::binary | std::ios::trunc);
    out << seeds[i];
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", dir.string().c_str());
      return 1;
    }
  }
  std::printf("%zu seeds written to %s\n", seeds.size(), dir.string().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-seeds") return WriteSeeds(argv[2]);
  size_t runs = 0;
  if (argc == 1) runs = RunSeeds();
  for (int i = 1; i < argc; ++i) {
    if (!fs::exists(argv[i])) {
      std::fprintf(stderr, "%s: no such file or directory\n", argv[i]);
      return 1;
    }
    if (fs::is_directory(argv[i])) {
      for (const auto& e : fs::directory_iterator(argv[i]))
        if (e.is_regular_file()) runs += RunFile(e.path());
    } else {
      runs += RunFile(argv[i]);
    }
  }
  std::printf("%zu inputs replayed\n", runs);
  return 0;
}
