// Fuzz target: a package built from two game trees made of the input, then applied to a copy
// of the old tree. The input is a mode byte (bit 0: stored payload; bit 1: unchanged files kept
// as entries; bit 2: four workers instead of one), then three bytes per step: a path and what
// to do with it in which tree (below), and two arguments.
//
// Promises: a refused build leaves no package and no temporary file; a built package is well
// formed; applied, it succeeds, and every file of the new tree is in the game directory with
// its content, while the files the new tree lacks stay as they were.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_sandbox.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/support/engine_run.h"
#include "tests/support/temp_dir.h"
#include "tools/packager/build_package.h"
#include "tools/verify/verify_package.h"

namespace fs = std::filesystem;

namespace {

// Files at three depths, two names that differ only in case, Chinese names, a file that is a
// folder in another path, a name with a blank and a dot.
const char* const kPaths[] = {
    "a.txt",   "b.bin",   "A.TXT", "d/c.txt",     "d/e/f.bin", "d/e",   "中/文.txt", "x y/.z",
    "d/a.txt", "big.bin", "g.dat", "h/i/j/k.dat", "l.dat",     "m.dat", "n.dat",     "o.dat",
};

enum Step : uint8_t {
  kOld,      // the old tree gets Content(arg0, arg1)
  kNew,      // the new tree gets it
  kBoth,     // both get it
  kChange,   // the new tree gets the old file with byte (arg0 * arg1) set to arg0
  kGrow,     // the new tree gets the old file with Content(arg0, arg1) appended
  kShrink,   // the new tree gets the old file cut to 16 * arg1 bytes
  kDropNew,  // the path leaves the new tree
  kDropOld,  // the path leaves the old tree
  kStepCount,
};

// Bytes of a few runs, so that changed files diff into blocks between equal stretches.
std::string Content(uint8_t seed, uint8_t size) {
  std::string c(16u * size, '\0');
  for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<char>("abcdefgh"[(seed + i / 37) % 8] + (i % 61 == 0));
  return c;
}

using Files = std::map<std::string, std::string>;

void Decode(const uint8_t* data, size_t size, Files* old_files, Files* new_files) {
  for (size_t i = 0; i + 3 <= size; i += 3) {
    const std::string path = kPaths[data[i] % 16];
    const uint8_t a = data[i + 1], b = data[i + 2];
    auto old_it = old_files->find(path);
    const std::string old = old_it == old_files->end() ? Content(a, b) : old_it->second;
    switch ((data[i] >> 4) % kStepCount) {
      case kOld:
        (*old_files)[path] = Content(a, b);
        break;
      case kNew:
        (*new_files)[path] = Content(a, b);
        break;
      case kBoth:
        (*old_files)[path] = (*new_files)[path] = Content(a, b);
        break;
      case kChange: {
        std::string changed = old;
        if (!changed.empty()) changed[(a * b) % changed.size()] = static_cast<char>(a);
        (*new_files)[path] = changed;
        break;
      }
      case kGrow:
        (*new_files)[path] = old + Content(a, b);
        break;
      case kShrink:
        (*new_files)[path] = old.substr(0, 16u * b);
        break;
      case kDropNew:
        new_files->erase(path);
        break;
      case kDropOld:
        old_files->erase(path);
        break;
    }
  }
}

// Writes the files that can be written: a path below one that is a file, or a file where a
// folder is, is passed over, and the tree on disk is what counts from here on.
void WriteTree(const fs::path& dir, const Files& files, const std::string& version) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::ofstream(dir / "update.ini", std::ios::binary) << UpdateIni(version, "fuzz");
  for (const auto& [path, content] : files) {
    fs::create_directories((dir / path).parent_path(), ec);
    std::ofstream(dir / path, std::ios::binary) << content;
  }
}

// Every regular file below `dir`: relative path -> content.
Files ReadTree(const fs::path& dir) {
  Files files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().generic_string().substr(dir.generic_string().size() + 1)] =
          std::string(std::istreambuf_iterator<char>(in), {});
    }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Files old_files, new_files;
  Decode(data + 1, size - 1, &old_files, &new_files);
  TempDir work;
  const fs::path old_dir = fs::path(work.native()) / "old", new_dir = fs::path(work.native()) / "new";
  WriteTree(old_dir, old_files, kSandboxVersion);
  WriteTree(new_dir, new_files, "0.7.179");
  work.MakeDir("out");
  const fs::path package = fs::path(work.native()) / "out" / "patch.pkg";

  BuildOptions options;
  options.stored = (data[0] & 1) != 0;
  options.keep_unchanged = (data[0] & 2) != 0;
  options.jobs = (data[0] & 4) != 0 ? 4 : 1;
  const BuildResult built = BuildPackage(old_dir.string(), new_dir.string(), package.string(), options);
  if (built.status != kBuildOk) {
    FuzzCheck(fs::is_empty(package.parent_path()), "a refused build leaves no package and no temporary file");
    return 0;
  }

  std::ifstream in(package, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  FuzzCheck(bytes.size() == built.summary.package_size, "the summary gives the package's size");
  const PackageVerdict verdict = VerifyPackage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  FuzzCheck(verdict.well_formed() && verdict.warnings.empty(), "a built package is well formed");

  FuzzSandbox sandbox(FuzzSandbox::CopyOf{old_dir.string()});
  const RunResult run = sandbox.Apply(bytes);
  FuzzCheck(run.code == 0, "a built package applies to its old tree");
  const Files result = ReadTree(sandbox.game()), old_tree = ReadTree(old_dir), new_tree = ReadTree(new_dir);
  for (const auto& [path, content] : new_tree) {
    auto it = result.find(path);
    FuzzCheck(it != result.end() && it->second == content, "every file of the new tree is applied");
  }
  for (const auto& [path, content] : result)
    if (new_tree.count(path) == 0)
      FuzzCheck(old_tree.count(path) == 1 && old_tree.at(path) == content, "nothing else changes");
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  auto step = [](const char* path, Step s, uint8_t a, uint8_t b) {
    uint8_t index = 0;
    while (std::string(kPaths[index]) != path) ++index;
    return std::string{static_cast<char>(index | (s << 4)), static_cast<char>(a), static_cast<char>(b)};
  };
  const std::string trees = step("a.txt", kBoth, 1, 2) + step("a.txt", kChange, 3, 5) + step("b.bin", kNew, 2, 4) +
                            step("d/c.txt", kOld, 4, 3) + step("d/e/f.bin", kBoth, 5, 40) +
                            step("d/e/f.bin", kChange, 7, 9) + step("big.bin", kBoth, 6, 200) +
                            step("big.bin", kGrow, 1, 30) + step("中/文.txt", kNew, 7, 1) +
                            step("g.dat", kBoth, 0, 10) + step("g.dat", kShrink, 0, 3) + step("x y/.z", kBoth, 2, 0);
  std::vector<std::string> seeds;
  for (char mode : {0, 1, 2, 5}) seeds.push_back(std::string(1, mode) + trees);
  // Refused builds: names that differ only in case; a file in one tree that is a folder in the other.
  seeds.push_back(std::string(1, '\0') + step("a.txt", kBoth, 1, 1) + step("A.TXT", kNew, 1, 1));
  seeds.push_back(std::string(1, '\0') + step("d/e", kOld, 1, 1) + step("d/e/f.bin", kNew, 1, 1));
  return seeds;
}
