// MD5 throughput of Md5Context against OpenSSL's MD5 on the same buffers, one Update per
// message as the installer does it. bench/run interleaves the two and reads the medians.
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
  Digest d{};
  for (auto _ : state) {
    d = Md5Digest(m.data(), static_cast<uint32_t>(m.size()));
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// OpenSSL at its quickest: the digest fetched and the context made once, outside the loop.
void BM_OpenSslMd5(benchmark::State& state) {
  auto m = Message(static_cast<size_t>(state.range(0)));
  unsigned char d[16];
  unsigned int n = 0;
  EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md5, nullptr);
    EVP_DigestUpdate(ctx, m.data(), m.size());
    EVP_DigestFinal_ex(ctx, d, &n);
    benchmark::DoNotOptimize(d);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md5);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// 64 B to 64 MiB; 1,747,414 bytes is the size of a typical game patch payload.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t size : {int64_t{64}, int64_t{4096}, int64_t{1} << 20, int64_t{1747414}, int64_t{64} << 20}) b->Arg(size);
}

BENCHMARK(BM_Md5Context)->Apply(Sizes);
BENCHMARK(BM_OpenSslMd5)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
