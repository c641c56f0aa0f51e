// ParallelBzip2: the same bytes as single-threaded libbzip2 for payloads shaped around its block
// cuts, for 1, 2 and all jobs; one-call decoding; failing sinks; abandoned streams.
#include "tools/bzip2/parallel_bzip2.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

// libbzip2 at block size 9 closes a block once it holds this many symbols of its run-length stage.
constexpr size_t kBlockSymbols = 100000 * 9 - 19;
// Zero bytes come in runs of 255 (5 symbols each); the byte starting run 179998 closes the first block.
constexpr size_t kZeroBlockBytes = 255 * ((kBlockSymbols + 4) / 5);

// The reference: one stream, given the bytes with BZ_RUN in 64 KiB pieces, then BZ_FINISH.
std::string Reference(const std::string& in) {
  bz_stream s{};
  if (BZ2_bzCompressInit(&s, 9, 0, 0) != BZ_OK) return {};
  std::string out;
  std::vector<char> buf(1 << 20);
  size_t pos = 0;
  int rc = BZ_RUN_OK;
  for (;;) {
    int action = pos < in.size() ? BZ_RUN : BZ_FINISH;
    size_t piece = std::min<size_t>(in.size() - pos, 1 << 16);
    s.next_in = const_cast<char*>(in.data() + pos);
    s.avail_in = static_cast<unsigned>(piece);
    do {
      s.next_out = buf.data();
      s.avail_out = static_cast<unsigned>(buf.size());
      rc = BZ2_bzCompress(&s, action);
      out.append(buf.data(), buf.size() - s.avail_out);
    } while (action == BZ_RUN ? s.avail_in > 0 : rc == BZ_FINISH_OK);
    if (action == BZ_FINISH) break;
    pos += piece;
  }
  BZ2_bzCompressEnd(&s);
  return rc == BZ_STREAM_END ? out : std::string();
}

bool DecodesTo(const std::string& stream, const std::string& expected) {
  // One byte of room more than needed: the stream must not decode to more.
  std::vector<char> out(expected.size() + 1);
  unsigned size = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffDecompress(out.data(), &size, const_cast<char*>(stream.data()),
                                 static_cast<unsigned>(stream.size()), 0, 0) != BZ_OK)
    return false;
  return size == expected.size() && std::equal(expected.begin(), expected.end(), out.begin());
}

std::vector<unsigned> JobCounts() { return {1, 2, 0}; }

// Compresses with `jobs`, feeding the bytes in pieces of `piece` bytes.
std::string Compress(const std::string& in, unsigned jobs, size_t piece) {
  std::string out;
  ParallelBzip2 z(jobs, [&out](const unsigned char* data, size_t size) {
    out.append(reinterpret_cast<const char*>(data), size);
    return true;
  });
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  for (size_t pos = 0; pos < in.size(); pos += piece) {
    if (!z.Write(p + pos, std::min(piece, in.size() - pos))) return "Write failed";
  }
  if (!z.Finish()) return "Finish failed";
  EXPECT_EQ(z.bytes_in(), in.size());
  EXPECT_EQ(z.bytes_done(), in.size());
  EXPECT_EQ(z.bytes_out(), out.size());
  return out;
}

// Text-like bytes (a skewed small alphabet, cheap to compress) in which no byte equals the one
// before it: one symbol per byte.
std::string Plain(size_t n, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    char c = static_cast<char>('a' + (rng() % 26) * (rng() % 26) / 26);
    if (i > 0 && c == s[i - 1]) c = c == 'z' ? 'a' : static_cast<char>(c + 1);
    s[i] = c;
  }
  return s;
}

std::string Random(size_t n) {
  std::mt19937 rng(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// `prefix` plain bytes, a run of `run` bytes of one value, then `suffix` plain bytes, none of them
// equal to the run's value, so the run is exactly `run` long.
std::string PlainRunPlain(size_t prefix, size_t run, size_t suffix) {
  std::string s = Plain(prefix + suffix, 3);
  return s.substr(0, prefix) + std::string(run, 'Z') + s.substr(prefix);
}

// Runs of `run` equal bytes one after another, each value differing from the one before.
std::string Runs(size_t n, size_t run) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i / run) * 37 % 251);
  return s;
}

// Runs of mixed lengths, mostly short, some past 4, 255 and 510, each value unlike the one before.
std::string MixedRuns(size_t n) {
  std::mt19937 rng(11);
  std::string s;
  char value = 0;
  while (s.size() < n) {
    uint32_t r = rng() % 100;
    size_t length = r < 60           ? 1
                    : r < 70         ? 2
                    : r < 78         ? 3
                    : r < 84         ? 4
                    : r < 99         ? 5 + rng() % 20
                    : rng() % 10 < 7 ? 100 + rng() % 200
                                     : 250 + rng() % 400;
    value = static_cast<char>(value + 1 + rng() % 255);
    s.append(std::min(length, n - s.size()), value);
  }
  return s;
}

// Plain stretches between long runs (4 KiB and more, which the compressor holds as counts) of
// varied lengths and values, so runs start and end anywhere in the input's 4 KiB pieces.
std::string LongRuns(size_t n) {
  std::mt19937 rng(13);
  std::string s;
  while (s.size() < n) {
    s += Plain(rng() % 3000, static_cast<uint32_t>(s.size()));
    s.append(std::min<size_t>(4000 + rng() % 100000, n - s.size()), static_cast<char>('A' + rng() % 26));
  }
  return s;
}

struct Shape {
  const char* name;
  std::function<std::vector<std::string>()> payloads;
};

std::ostream& operator<<(std::ostream& os, const Shape& shape) { return os << shape.name; }

class SameBytesAsLibbzip2 : public ::testing::TestWithParam<Shape> {};

TEST_P(SameBytesAsLibbzip2, ForEveryJobCount) {
  for (const std::string& payload : GetParam().payloads()) {
    SCOPED_TRACE("payload of " + std::to_string(payload.size()) + " bytes");
    const std::string expected = Reference(payload);
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(DecodesTo(expected, payload));
    for (unsigned jobs : JobCounts()) {
      SCOPED_TRACE("jobs " + std::to_string(jobs));
      // Odd-sized pieces, so cuts fall inside and at the edges of writes.
      std::string got = Compress(payload, jobs, 65521);
      EXPECT_TRUE(got == expected) << "output of " << got.size() << " bytes differs from libbzip2's "
                                   << expected.size();
    }
  }
}

std::vector<std::string> Sizes(const std::function<std::string(size_t)>& make, std::vector<size_t> sizes) {
  std::vector<std::string> out;
  for (size_t n : sizes) out.push_back(make(n));
  return out;
}

// A run where the first block fills: `back` symbols short of full when the run starts, then
// `suffix` plain bytes. 0 back: the run opens the second block. 5 back: the run ends the first
// block exactly (runs over 255 split, the cut falling inside them). 1 back: the run overfills it,
// and ends the input. 6 back: one symbol short after the run; the next byte opens the second block.
std::vector<std::string> RunAtCut(size_t run) {
  std::vector<std::string> out;
  for (auto [back, suffix] : std::vector<std::pair<size_t, size_t>>{{0, 300}, {5, 300}, {1, 0}, {6, 1}})
    out.push_back(PlainRunPlain(kBlockSymbols - back, run, suffix));
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SameBytesAsLibbzip2,
    ::testing::Values(
        Shape{"Empty", [] { return std::vector<std::string>{""}; }},
        Shape{"OneByte",
              [] {
                return std::vector<std::string>{"x", std::string(1, '\0')};
              }},
        Shape{"ShortRuns",
              [] {
                return std::vector<std::string>{
                    "aa", "aaa", "aaaa", "aaaaa", std::string(255, 'a'), std::string(256, 'a'), "abbbbbbc"};
              }},
        Shape{"PlainAroundTheCut",
              [] {
                return Sizes([](size_t n) { return Plain(n); },
                             {kBlockSymbols - 1, kBlockSymbols, kBlockSymbols + 1, kBlockSymbols + 2, 2 * kBlockSymbols,
                              2 * kBlockSymbols + 1, 2 * kBlockSymbols + 2});
              }},
        Shape{"ZerosAroundTheCut",
              [] {
                return Sizes([](size_t n) { return std::string(n, '\0'); },
                             {kZeroBlockBytes - 1, kZeroBlockBytes, kZeroBlockBytes + 1, kZeroBlockBytes + 256});
              }},
        Shape{"Run4AtTheCut", [] { return RunAtCut(4); }}, Shape{"Run5AtTheCut", [] { return RunAtCut(5); }},
        Shape{"Run200AtTheCut", [] { return RunAtCut(200); }}, Shape{"Run251AtTheCut", [] { return RunAtCut(251); }},
        Shape{"Run255AtTheCut", [] { return RunAtCut(255); }}, Shape{"Run256AtTheCut", [] { return RunAtCut(256); }},
        Shape{"Run600AtTheCut", [] { return RunAtCut(600); }},
        Shape{"RunsOfTwo", [] { return Sizes([](size_t n) { return Runs(n, 2); }, {2000000}); }},
        Shape{"RunsOfFour", [] { return Sizes([](size_t n) { return Runs(n, 4); }, {2000000}); }},
        Shape{"RunsOfSeventeen", [] { return Sizes([](size_t n) { return Runs(n, 17); }, {3000000}); }},
        Shape{"RunsOf300", [] { return Sizes([](size_t n) { return Runs(n, 300); }, {40000000}); }},
        Shape{"LongRuns", [] { return Sizes(LongRuns, {40000000}); }},
        Shape{"MixedRuns", [] { return Sizes(MixedRuns, {8 << 20}); }},
        Shape{"RandomMiB", [] { return Sizes(Random, {3 << 20}); }}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// Every piece size gives the same stream: the cut points do not depend on how the bytes arrive.
TEST(ParallelBzip2Pieces, AnyPieceSizeGivesTheSameStream) {
  const std::string payload = PlainRunPlain(kBlockSymbols - 3, 40, 1000) + Random(100000);
  const std::string expected = Reference(payload);
  for (size_t piece : {size_t{1} << 30, size_t{1}, size_t{3}, size_t{4096}, kBlockSymbols}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    if (piece == 1) {
      // One byte at a time over the first block's end only; the whole payload would be slow.
      std::string out;
      ParallelBzip2 z(2, [&out](const unsigned char* d, size_t n) {
        out.append(reinterpret_cast<const char*>(d), n);
        return true;
      });
      const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
      size_t head = kBlockSymbols - 100;
      ASSERT_TRUE(z.Write(p, head));
      for (size_t i = head; i < kBlockSymbols + 200; ++i) ASSERT_TRUE(z.Write(p + i, 1));
      ASSERT_TRUE(z.Write(p + kBlockSymbols + 200, payload.size() - kBlockSymbols - 200));
      ASSERT_TRUE(z.Finish());
      EXPECT_TRUE(out == expected);
    } else {
      EXPECT_TRUE(Compress(payload, 2, piece) == expected);
    }
  }
}

TEST(CompressBzip2, GivesTheStreamOfTheWholeBuffer) {
  const std::string payload = Plain(2 * kBlockSymbols + 77);
  const std::string expected = Reference(payload);
  EXPECT_TRUE(CompressBzip2(payload, 0) == expected);
  EXPECT_TRUE(CompressBzip2(payload, 1) == expected);
  EXPECT_TRUE(DecodesTo(CompressBzip2(payload, 3), payload));
}

// A sink that fails after `good_calls` successful calls.
class FailingSink : public ::testing::TestWithParam<int> {};

TEST_P(FailingSink, StopsTheStreamAndIsNotCalledAgain) {
  const std::string payload = Plain(3 << 20);
  const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
  for (unsigned jobs : JobCounts()) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    int calls = 0;
    bool called_after_failure = false;
    const int good_calls = GetParam();
    ParallelBzip2 z(jobs, [&](const unsigned char*, size_t) {
      if (calls > good_calls) called_after_failure = true;
      return calls++ < good_calls;
    });
    bool ok = true;
    for (size_t pos = 0; ok && pos < payload.size(); pos += 100000)
      ok = z.Write(p + pos, std::min<size_t>(100000, payload.size() - pos));
    if (ok) ok = z.Finish();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(z.Write(p, 10));
    EXPECT_FALSE(z.Finish());
    EXPECT_FALSE(called_after_failure);
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, FailingSink, ::testing::Values(0, 1, 2));

TEST(ParallelBzip2Finish, SecondFinishAndLateWriteFail) {
  ParallelBzip2 z(2, [](const unsigned char*, size_t) { return true; });
  ASSERT_TRUE(z.Write(reinterpret_cast<const unsigned char*>("abc"), 3));
  ASSERT_TRUE(z.Finish());
  EXPECT_FALSE(z.Finish());
  EXPECT_FALSE(z.Write(reinterpret_cast<const unsigned char*>("abc"), 3));
}

TEST(ParallelBzip2Abandon, DestroyingAnUnfinishedStreamJoinsTheWorkers) {
  const std::string payload = Plain(3 << 20);
  for (unsigned jobs : JobCounts()) {
    size_t seen = 0;
    {
      ParallelBzip2 z(jobs, [&seen](const unsigned char*, size_t n) {
        seen += n;
        return true;
      });
      ASSERT_TRUE(z.Write(reinterpret_cast<const unsigned char*>(payload.data()), payload.size()));
    }
    EXPECT_LT(seen, payload.size());
  }
}

#if !defined(_WIN32)
// Regular files under `dir`, in name order, appended to `out` until it holds `limit` bytes.
void Gather(const std::string& dir, size_t limit, std::string& out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (out.size() >= limit) return;
    std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Gather(path, limit, out);
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream f(path, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      out += bytes.substr(0, limit - out.size());
    }
  }
}
#endif

// A few hundred MiB of this machine's own files. Natively only: under the sanitizers and Wine it
// would take many minutes.
TEST(LargeInput, RealFilesGiveTheSameStream) {
#if defined(SELFPATCH_SKIP_LARGE_INPUTS) || defined(_WIN32)
  GTEST_SKIP() << "large input runs in the native build only";
#else
  std::string payload;
  Gather("/usr/lib", size_t{256} << 20, payload);
  ASSERT_GT(payload.size(), size_t{16} << 20) << "too few files under /usr/lib";
  // The reference and the runs with 1 and 2 jobs side by side, then all cores: the case takes
  // about as long as libbzip2 does alone.
  std::string expected, one, two;
  std::thread reference([&] { expected = Reference(payload); });
  std::thread with_one([&] { one = Compress(payload, 1, 1 << 20); });
  two = Compress(payload, 2, 1 << 20);
  with_one.join();
  std::string all = Compress(payload, 0, 1 << 20);
  reference.join();
  ASSERT_TRUE(DecodesTo(expected, payload));
  EXPECT_TRUE(one == expected);
  EXPECT_TRUE(two == expected);
  EXPECT_TRUE(all == expected);
#endif
}

}  // namespace
