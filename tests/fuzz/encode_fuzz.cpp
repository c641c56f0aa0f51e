// Fuzz target: the toolkit's compressor held to libbzip2, byte for byte: CompressBzip2 against
// BZ2_bzBuffToBuffCompress at level 9 on data the input makes, up to one block's worth (a block
// cut inside the data is where the two calls may differ: see ParallelBzip2).
//
// Input: byte 0 picks how the rest (from byte 2 on) becomes the data (low 2 bits): as it is;
// repeated whole, 2 + 4 times byte 1 times up to 350 kB (a string repeated); the same cut within
// a repetition (rotations alike for long stretches); read in pairs, a byte and its run length
// (runs that the first stage writes as counts). Byte 1 also gives the jobs (1 to 4).
//
// Promise: the same bytes.
#include <bzlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/support/bzip2_streams.h"
#include "tools/bzip2/parallel_bzip2.h"

namespace {

// Under 899,981 symbols whatever the data: the first stage writes at most 5 symbols per 4 bytes.
constexpr size_t kMostData = 700000;

std::string Make(const uint8_t* d, size_t size) {
  const std::string rest(reinterpret_cast<const char*>(d) + 2, size - 2);
  std::string data;
  switch (d[0] & 3) {
    case 0:
      data = rest;
      break;
    case 1:
    case 2: {
      if (rest.empty()) return rest;
      const size_t times = 2 + d[1] * 4u;
      for (size_t t = 0; t < times && data.size() + rest.size() <= kMostData / 2; ++t) data += rest;
      if ((d[0] & 3) == 2 && data.size() > 1) data.resize(data.size() - 1 - d[1] % rest.size());
      break;
    }
    default:
      for (size_t i = 0; i + 1 < rest.size() && data.size() < kMostData; i += 2)
        data.append(1 + static_cast<unsigned char>(rest[i + 1]) * 3u, rest[i]);
      break;
  }
  if (data.size() > kMostData) data.resize(kMostData);
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t size) {
  if (size < 2) return 0;
  const std::string data = Make(d, size);
  const unsigned jobs = 1 + d[1] % 4u;
  std::string reference(data.size() + data.size() / 100 + 1024, '\0');
  unsigned length = static_cast<unsigned>(reference.size());
  FuzzCheck(BZ2_bzBuffToBuffCompress(&reference[0], &length, const_cast<char*>(data.data()),
                                     static_cast<unsigned>(data.size()), 9, 0, 0) == BZ_OK,
            "libbzip2 compresses the data");
  reference.resize(length);
  FuzzCheck(CompressBzip2(data, jobs) == reference, "the compressor writes libbzip2's bytes");
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  auto seed = [](int mode, int times, const std::string& rest) {
    return std::string(1, static_cast<char>(mode)) + static_cast<char>(times) + rest;
  };
  // Small seeds: the replay runs each cut short and damaged at every byte.
  return {
      seed(0, 0, TextLike(300, 1)),
      seed(0, 1, Noise(200, 2)),
      seed(1, 3, "ab"),
      seed(1, 200, "patch the game "),
      seed(2, 7, "abcabd"),
      seed(2, 255, Noise(12, 4)),
      seed(3, 0, Runs(100, 5, 40)),
      seed(3, 2,
           "a\xff"
           "b\x01"
           "a\x54"),
  };
}
