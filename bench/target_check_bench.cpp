// target_check_bench PACKAGE GAME_DIR [RUNS]: the cost of checking the in-place targets before
// the first write, in the process: the check alone (CheckTargets on the payload in memory) and
// the whole run (ApplyPackage, which makes the check and then writes), medians of RUNS rounds
// taken in turn. The package must apply again and again (bench/make_bench_game's do: no entry
// touches update.ini, and a target already patched passes). Prints
//   check <seconds>
//   apply <seconds>
//   targets <bytes>   (what the check reads: the in-place targets with blocks, by file_size)
#include <bzlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/apply_package.h"
#include "engine/entry_cursor.h"
#include "engine/game_dir.h"
#include "engine/package_layout.h"
#include "engine/target_check.h"

// The bench is its own front end: reports go nowhere.
void ReportProgress(int) {}
void ReportError(const char* text) { std::fprintf(stderr, "target_check_bench: the run failed: %s\n", text); }
void ReportDone() {}

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: target_check_bench PACKAGE GAME_DIR [RUNS]\n");
    return 64;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string package = bytes.str();
  std::strncpy(game_dir, argv[2], sizeof game_dir - 1);

  PackageLayout layout;
  if (ReadPackageLayout(reinterpret_cast<const unsigned char*>(package.data()), static_cast<uint32_t>(package.size()),
                        HeaderSizeRule::kAnyThatFits, &layout) != PayloadFault::kNone)
    return 2;
  const PackageHeader& header = layout.header;
  std::string payload(header.payload_size, '\0');
  const auto* stored = reinterpret_cast<const char*>(layout.stored);
  const unsigned stored_size = layout.stored_size;
  if (layout.compressed) {
    unsigned length = header.payload_size;
    if (BZ2_bzBuffToBuffDecompress(&payload[0], &length, const_cast<char*>(stored), stored_size, 0, 0) != BZ_OK)
      return 2;
  } else {
    payload.assign(stored, stored_size);
  }
  const auto* pay = reinterpret_cast<const unsigned char*>(payload.data());
  const auto size = static_cast<uint32_t>(payload.size());

  uint64_t targets = 0;
  EntryCursor entries(pay, size);
  while (entries.Next() == EntryStep::kEntry) {
    const PatchEntry& e = entries.entry();
    if (KindOf(e) == EntryKind::kInPlace && e.data_size != 0) targets += e.file_size;
  }

  std::vector<double> check, apply;
  for (int round = 0; round <= runs; ++round) {  // round 0 warms up
    TargetRefusal refusal;
    auto start = std::chrono::steady_clock::now();
    if (!CheckTargets(pay, size, game_dir, &refusal)) {
      std::fprintf(stderr, "target_check_bench: a target is refused\n");
      return 1;
    }
    const double c = Seconds(start);
    int stop_flag = 0;
    start = std::chrono::steady_clock::now();
    if (ApplyPackage(reinterpret_cast<const unsigned char*>(package.data()), static_cast<uint32_t>(package.size()),
                     &stop_flag) != 0)
      return 1;
    const double a = Seconds(start);
    if (round > 0) {
      check.push_back(c);
      apply.push_back(a);
    }
  }
  std::printf("check %.6f\napply %.6f\ntargets %llu\n", Median(check), Median(apply),
              static_cast<unsigned long long>(targets));
  return 0;
}
