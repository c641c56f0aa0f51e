// Decodes one bzip2 stream file the way apply does, as a process of its own, so bench/run can
// time it beside `lbzip2 -d -n N` on the same file:
//   unpack_bench STREAM SIZE THREADS   the parallel decoder on THREADS threads (1: the one call)
// SIZE is the decoded size; exit 0 when the stream decodes to exactly SIZE bytes.
#include <bzlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "engine/payload_unpack.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: unpack_bench STREAM SIZE THREADS\n");
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  std::string stream(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(&stream[0], static_cast<std::streamsize>(stream.size()));
  if (!in) {
    std::fprintf(stderr, "unpack_bench: cannot read %s\n", argv[1]);
    return 66;
  }
  const auto size = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const auto threads = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  std::unique_ptr<unsigned char[]> out(new unsigned char[size == 0 ? 1 : size]);
  Digest digest;
  const bool ok = UnpackPayload(reinterpret_cast<const unsigned char*>(stream.data()),
                                static_cast<uint32_t>(stream.size()), out.get(), size, threads, &digest);
  return ok ? 0 : 1;
}
