// MD5 throughput of Md5Context against OpenSSL's MD5 on the same buffers, one Update per
// message as the installer does it. Prints MB/s for both; the ratio is the figure to watch.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "engine/md5.h"

namespace {

std::vector<unsigned char> Message(size_t size) {
  std::vector<unsigned char> m(size);
  std::mt19937 rng(7);
  for (auto& c : m) c = static_cast<unsigned char>(rng());
  return m;
}

void BM_Md5Context(benchmark::State& state) {
  auto m = Message(static_cast<size_t>(state.range(0)));
  unsigned char d[16];
  for (auto _ : state) {
    Md5Digest(m.data(), static_cast<uint32_t>(m.size()), d);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslMd5(benchmark::State& state) {
  auto m = Message(static_cast<size_t>(state.range(0)));
  unsigned char d[16];
  unsigned int n = 0;
  for (auto _ : state) {
    EVP_Digest(m.data(), m.size(), d, &n, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// 1,747,414 bytes is the size of a typical game patch payload.
BENCHMARK(BM_Md5Context)->Arg(64)->Arg(4096)->Arg(1747414);
BENCHMARK(BM_OpenSslMd5)->Arg(64)->Arg(4096)->Arg(1747414);

}  // namespace

BENCHMARK_MAIN();
