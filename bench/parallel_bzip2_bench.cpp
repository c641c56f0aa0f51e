// Compression speed of ParallelBzip2 for 1 job and for all cores against single-threaded libbzip2
// on the same bytes, checking that every output is the same stream.
#include <bzlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/bzip2/parallel_bzip2.h"

namespace {

// Compresses everything in one buffer big enough for bzip2's worst case, input plus 1% plus 600
// bytes, so 8 MiB gets 8388608 + 83886 + 600 = 8473094 bytes. Output space therefore never runs
// out, and one BZ_RUN call takes in all the input.
std::string Reference(const std::string& in) {
  std::vector<char> out(in.size() + in.size() / 100 + 600);
  unsigned size = static_cast<unsigned>(out.size());
  bz_stream s{};
  BZ2_bzCompressInit(&s, 9, 0, 0);
  s.next_in = const_cast<char*>(in.data());
  s.avail_in = static_cast<unsigned>(in.size());
  s.next_out = out.data();
  s.avail_out = size;
  BZ2_bzCompress(&s, BZ_RUN);
  // BZ_FINISH_OK means that output is still pending; BZ_STREAM_END ends the loop.
  while (BZ2_bzCompress(&s, BZ_FINISH) == BZ_FINISH_OK) {
  }
  std::string result(out.data(), size - s.avail_out);
  BZ2_bzCompressEnd(&s);
  return result;
}

double Seconds(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's list in run order. An even count gives the upper of
// the two middle values: index 2 of 4. The list must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf(
        "usage: parallel_bzip2_bench [FILE [RUNS [JOBS]]]\n"
        "Compresses FILE (default: 8 MiB generated) RUNS times (default 3) with libbzip2 on one thread and\n"
        "with ParallelBzip2 on 1 and JOBS (default all cores) jobs; prints median MB/s.\n"
        "Exit status: 0 all outputs identical, 1 an output differs, 2 bad arguments.\n");
    return 0;
  }
  std::string input;
  if (argc > 1) {
    std::ifstream f(argv[1], std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "parallel_bzip2_bench: cannot read %s\n", argv[1]);
      return 2;
    }
    input.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  } else {
    // The fixed seed gives the same bytes on every start. The products run from 0 to 625, so the
    // letters go from 'a' to 'y', the early ones far more often.
    std::mt19937 rng(5);
    input.resize(8 << 20);
    // Text-like bytes: a small alphabet with skewed frequencies.
    for (auto& c : input) c = static_cast<char>('a' + (rng() % 26) * (rng() % 26) / 26);
  }
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  unsigned all = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : PlatformCoreCount();
  // Median needs at least one time. atoi turns text that is no number into 0, which is refused
  // here too.
  if (runs < 1) return 2;

  std::string expected;
  std::vector<double> ref, one, many;
  std::string got_one, got_many;
  // Making and destroying the compressor count in the measured time. Without the clear, a second
  // round would append to the first round's stream and the final comparison would fail.
  auto compress = [&input](unsigned jobs, std::string& out) {
    out.clear();
    ParallelBzip2 z(jobs, [&out](const unsigned char* d, size_t n) {
      out.append(reinterpret_cast<const char*>(d), n);
      return true;
    });
    // Input goes in as 1 MiB pieces, the last one possibly shorter; the default input makes 8
    // writes.
    const size_t piece = 1 << 20;
    for (size_t pos = 0; pos < input.size(); pos += piece)
      z.Write(reinterpret_cast<const unsigned char*>(input.data()) + pos, std::min(piece, input.size() - pos));
    z.Finish();
  };
  // Interleaved, so that a noisy machine disturbs all three alike.
  for (int r = 0; r < runs; ++r) {
    ref.push_back(Seconds([&] { expected = Reference(input); }));
    one.push_back(Seconds([&] { compress(1, got_one); }));
    many.push_back(Seconds([&] { compress(all, got_many); }));
  }
  // Decimal megabytes of uncompressed input, so the default 8 MiB shows as 8.4. Speeds divide this
  // by the median time; a factor above 1 means quicker than libbzip2: 0.8 s against 0.2 s prints
  // 4.00x.
  double mb = input.size() / 1e6;
  double t_ref = Median(ref), t_one = Median(one), t_many = Median(many);
  std::printf("input %.1f MB, output %.1f MB, %d runs, medians\n", mb, expected.size() / 1e6, runs);
  std::printf("libbzip2, 1 thread       %8.1f MB/s\n", mb / t_ref);
  std::printf("ParallelBzip2, 1 job     %8.1f MB/s  (%.2fx libbzip2)\n", mb / t_one, t_ref / t_one);
  std::printf("ParallelBzip2, %3u jobs  %8.1f MB/s  (%.2fx libbzip2)\n", all, mb / t_many, t_ref / t_many);
  // Each round overwrites the three strings, so these are the streams of the last round.
  bool same = got_one == expected && got_many == expected;
  std::printf("outputs identical to libbzip2's: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
