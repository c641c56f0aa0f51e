// The package of two trees built twice: with the entry choice weighed in the compressed payload,
// and with today's raw choice (in-place whenever its raw data is smaller), sizes and times.
#include <cstdio>
#include <string>

#include "tools/packager/build_package.h"

namespace {

bool BuildOne(const char* old_dir, const char* new_dir, const std::string& package, bool raw, unsigned jobs) {
  BuildOptions options;
  options.raw_choice = raw;
  options.jobs = jobs;
  BuildResult r = BuildPackage(old_dir, new_dir, package, options);
  if (r.status != kBuildOk) {
    std::fprintf(stderr, "package_size_bench: %s\n", r.error.c_str());
    return false;
  }
  const BuildSummary& s = r.summary;
  std::printf("%s package=%llu seconds=%.3f whole=%llu in_place=%llu blocks=%llu payload=%llu\n",
              raw ? "raw" : "weighed", static_cast<unsigned long long>(s.package_size), s.seconds,
              static_cast<unsigned long long>(s.whole_new + s.whole_changed),
              static_cast<unsigned long long>(s.in_place), static_cast<unsigned long long>(s.blocks),
              static_cast<unsigned long long>(s.payload_size));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: package_size_bench OLD_DIR NEW_DIR OUT_PREFIX [JOBS]\n");
    return 2;
  }
  const unsigned jobs = argc > 4 ? static_cast<unsigned>(std::stoul(argv[4])) : 0;
  const std::string prefix = argv[3];
  bool ok = BuildOne(argv[1], argv[2], prefix + "-weighed.pkg", false, jobs) &&
            BuildOne(argv[1], argv[2], prefix + "-raw.pkg", true, jobs);
  return ok ? 0 : 1;
}
