// Prints the time and peak memory of `selfpatch verify` (and of its dry run) on a generated
// package and on a compression bomb, beside `selfpatch inspect`, which holds the payload whole,
// as the reference, and the dry run beside `selfpatch apply` of the same package. Usage:
// verify_bench [PAYLOAD_MIB] [RUNS] (default 128 and 3; medians of the runs of the package).
#include <bzlib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tools/format/package_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Figures {
  int status = -1;
  double seconds = 0;
  double peak_mib = 0;
};

// Runs `args` with its output thrown away; its own peak resident size from wait4.
Figures Measure(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Figures f;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return f;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  f.peak_mib = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
  posix_spawn_file_actions_destroy(&actions);
  return f;
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Text-like bytes that bzip2 shrinks about as far as game data: words drawn at random.
std::string Filler(std::mt19937* random, size_t size) {
  static const char* kWords[] = {"sword ", "shield ", "dragon ", "castle ", "0x3f ", "\x01\x02\x03 ", "map ", "npc "};
  std::string out;
  out.reserve(size + 16);
  while (out.size() < size) out += kWords[(*random)() % 8];
  out.resize(size);
  return out;
}

// A stream of `size` zero bytes, compressed without holding them.
std::string CompressedZeros(uint64_t size) {
  bz_stream s{};
  BZ2_bzCompressInit(&s, 9, 0, 0);
  std::vector<char> zeros(1 << 20, 0), out(1 << 20);
  std::string stream;
  for (int action = BZ_RUN;;) {
    if (action == BZ_RUN && s.avail_in == 0) {
      const uint64_t left = size - (static_cast<uint64_t>(s.total_in_hi32) << 32 | s.total_in_lo32);
      if (left == 0) {
        action = BZ_FINISH;
      } else {
        s.next_in = zeros.data();
        s.avail_in = static_cast<unsigned>(left < zeros.size() ? left : zeros.size());
      }
    }
    s.next_out = out.data();
    s.avail_out = static_cast<unsigned>(out.size());
    const int rc = BZ2_bzCompress(&s, action);
    stream.append(out.data(), out.size() - s.avail_out);
    if (rc == BZ_STREAM_END) break;
  }
  BZ2_bzCompressEnd(&s);
  return stream;
}

// The median time and the median peak of the runs, and the status of the first that failed.
Figures Median(std::vector<Figures> runs) {
  Figures m;
  m.status = 0;
  for (const Figures& f : runs)
    if (f.status != 0 && m.status == 0) m.status = f.status;
  const size_t mid = runs.size() / 2;
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
  m.seconds = runs[mid].seconds;
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.peak_mib < b.peak_mib; });
  m.peak_mib = runs[mid].peak_mib;
  return m;
}

void Row(const char* what, const Figures& f) {
  std::printf("  %-34s exit %3d  %7.2f s  peak %8.1f MiB\n", what, f.status, f.seconds, f.peak_mib);
}

// Writes real.bin, the game directory beside it and bomb.bin into `dir`.
void MakePackages(const fs::path& dir, uint64_t payload_mib) {
  std::mt19937 random(17);
  // Half the payload as whole files, half as in-place entries over 1 MiB game files.
  const size_t file_size = 1 << 20;
  const size_t files = static_cast<size_t>(payload_mib);
  std::vector<EntrySpec> entries;
  Write(dir / "game" / "update.ini", "[Setting]\r\nGame=kv\r\nVersion=0.7.178\r\n");
  for (size_t i = 0; i < files; ++i) {
    const std::string name = "data\\f" + std::to_string(i) + ".dat";
    const std::string fresh = Filler(&random, file_size);
    if (i % 2 == 0) {
      entries.push_back(WholeFileEntry(name, fresh));
      continue;
    }
    std::string old = Filler(&random, file_size);
    Write(dir / "game" / "data" / ("f" + std::to_string(i) + ".dat"), old);
    // Every other 64 KiB replaced by the new content.
    std::vector<BlockSpec> blocks;
    std::string result = old;
    for (size_t at = 0; at < file_size; at += 128 << 10) {
      blocks.push_back({at == 0 ? 0u : static_cast<uint32_t>(64 << 10), fresh.substr(at, 64 << 10)});
      result.replace(at, 64 << 10, fresh.substr(at, 64 << 10));
    }
    entries.push_back(InPlaceEntry(name, static_cast<uint32_t>(file_size), blocks, Md5Of(old), Md5Of(result)));
  }
  PackageParts real;
  real.base_version = 7178;
  real.payload = EncodePayload(entries);
  entries.clear();
  const std::string real_package = EncodePackage(real);
  Write(dir / "real.bin", real_package);

  const uint64_t bomb_size = 1ull << 30;
  PackageParts bomb;
  bomb.base_version = 7178;
  bomb.stored = CompressedZeros(bomb_size);
  bomb.payload_size = 0xFFFFFFFF;
  Write(dir / "bomb.bin", EncodePackage(bomb));
}

// The payload_size a package file's header states, in MiB.
double PayloadMiB(const fs::path& path) {
  unsigned char header[36] = {};
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(header), sizeof header);
  const uint32_t size = header[32] | header[33] << 8 | header[34] << 16 | static_cast<uint32_t>(header[35]) << 24;
  return size / 1048576.0;
}

// The size of a file in MiB.
double MiB(const fs::path& path) { return fs::file_size(path) / 1048576.0; }

}  // namespace

int main(int argc, char** argv) {
  const uint64_t payload_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 128;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string cli = SELFPATCH_CLI;
  const fs::path dir = fs::temp_directory_path() / ("selfpatch-verify-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The packages are made in a child: a child's peak resident size starts from its parent's
  // at the spawn, so the measuring process stays small.
  const pid_t maker = fork();
  if (maker == 0) {
    MakePackages(dir, payload_mib);
    _exit(0);
  }
  int made = -1;
  waitpid(maker, &made, 0);
  if (made != 0) return 1;

  std::printf("real package: %.1f MiB, payload %.1f MiB (%llu entries, half of them in place), median of %d runs\n",
              MiB(dir / "real.bin"), PayloadMiB(dir / "real.bin"), static_cast<unsigned long long>(payload_mib), runs);
  // The commands in turn, round after round, so that a change in the machine's load falls on all
  // of them; apply runs on a fresh copy of the game directory each time.
  const std::string real = (dir / "real.bin").string(), game = (dir / "game").string();
  const fs::path applied = dir / "applied";
  std::vector<Figures> verify, against, apply, inspect;
  for (int round = 0; round < runs; ++round) {
    verify.push_back(Measure({cli, "verify", real}));
    against.push_back(Measure({cli, "verify", "--against", game, real}));
    fs::remove_all(applied);
    fs::copy(dir / "game", applied, fs::copy_options::recursive);
    apply.push_back(Measure({cli, "apply", "--log", (dir / "update.log").string(), real, applied.string()}));
    inspect.push_back(Measure({cli, "inspect", real}));
  }
  Row("selfpatch verify", Median(verify));
  Row("selfpatch verify --against GAME", Median(against));
  Row("selfpatch apply (a copy of GAME)", Median(apply));
  Row("selfpatch inspect (reference)", Median(inspect));
  std::printf("\nbomb: %.1f KiB claiming 4 GiB - 1, its stream yields 1 GiB of zeros\n",
              fs::file_size(dir / "bomb.bin") / 1024.0);
  Row("selfpatch verify", Measure({cli, "verify", (dir / "bomb.bin").string()}));
  // Its claim is over what the dry run holds: the payload is streamed here too.
  Row("selfpatch verify --against GAME", Measure({cli, "verify", "--against", game, (dir / "bomb.bin").string()}));
  Row("selfpatch inspect (reference)", Measure({cli, "inspect", (dir / "bomb.bin").string()}));

  fs::remove_all(dir);
  return 0;
}
