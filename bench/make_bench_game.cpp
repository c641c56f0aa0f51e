// make_bench_game KIND SCALE_MB OUT_DIR: a game directory and a package for the apply benchmarks.
//
// KIND is one of
//   small-files       many whole files of 48 KiB, compressed
//   large-stored      40 large whole files, stored
//   large-compressed  the same files, compressed
//   in-place          4 large files patched in place, 4 KiB blocks every 6 KiB, stored
//   large-in-place    one sparse file of 2 GiB + 64 KiB (SCALE_MB under 100: SCALE_MB × 8 MB)
//                     patched in place by 8 blocks of 4 KiB below 2 GiB, stored
//   trees             an old and a new tree (16 files with scattered changes, 2 grown) and the
//                     compressed in-place package between them, for the comparison with
//                     xdelta3 and bspatch
//   build-trees       only old/ and new/ for `selfpatch build`: files of 1 to 8 MB, of which
//                     half unchanged, 30% changed in scattered places, 15% grown, 5% shortened,
//                     and 10% more new ones (SCALE_MB is the size of old/)
// SCALE_MB is the payload size to aim at (about 300 in the benchmark, 1 for the smoke run).
// OUT_DIR receives game/ (update.ini at 0.7.178 and the old files), package.bin and, for
// "trees", old/ and new/. No entry touches update.ini, so a package applies again and again
// with the same work each time.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/md5.h"
#include "tools/format/package_writer.h"
#include "tools/packager/block_diff.h"

namespace {

constexpr const char* kIni = "[Setting]\r\nGame=kv\r\nVersion=0.7.178\r\n";

// Text-like bytes that bzip2 takes to about a third: words of a small vocabulary and numbers.
std::string GameBytes(size_t size, uint64_t seed) {
  static const char* const kWords[] = {"sword ",  "shield ", "potion ", "dragon ", "castle ", "knight ",
                                       "forest ", "river ",  "gold ",   "quest ",  "spell ",  "armor "};
  std::string out;
  out.reserve(size + 16);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out += kWords[x % 12];
    out += std::to_string((x >> 8) % 100000);
    out += (x >> 40) % 8 == 0 ? '\n' : ' ';
  }
  out.resize(size);
  return out;
}

void MakeDirs(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i)
    if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0777);
  ::mkdir(path.c_str(), 0777);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  MakeDirs(path.substr(0, path.rfind('/')));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make_bench_game: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::string EntryPath(const std::string& dir, size_t i, const char* ext) {
  char name[64];
  std::snprintf(name, sizeof name, "%s\\file%05zu.%s", dir.c_str(), i, ext);
  return name;
}

std::string NativePath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Whole files: `count` files making up `total` bytes; the old files are there already and
// get replaced.
std::vector<EntrySpec> WholeFiles(const std::string& game, size_t count, size_t total) {
  std::vector<EntrySpec> entries;
  size_t each = total / count;
  for (size_t i = 0; i < count; ++i) {
    std::string path = EntryPath(i % 2 == 0 ? "data" : "data\\sub", i, "pak");
    WriteFile(game + "/" + NativePath(path), GameBytes(each / 2, 1000 + i));
    entries.push_back(WholeFileEntry(path, GameBytes(each, i)));
  }
  return entries;
}

// Changes in `old` of a file: `count` runs of 1..64 bytes at spread places, and `grow` bytes
// appended.
std::string Changed(const std::string& old, size_t count, size_t grow, uint64_t seed) {
  std::string out = old;
  uint64_t x = seed * 0x2545F4914F6CDD1Dull + 7;
  for (size_t k = 0; k < count; ++k) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    size_t at = static_cast<size_t>(x % out.size());
    size_t len = 1 + (x >> 32) % 64;
    for (size_t j = at; j < at + len && j < out.size(); ++j) out[j] = static_cast<char>('A' + (x >> (j % 40)) % 26);
  }
  return out + GameBytes(grow, seed + 99);
}

// The builder's blocks from `old` to `now`, as the writer takes them: each after the bytes the
// one before it left.
std::vector<BlockSpec> BuilderBlocks(const std::string& old, const std::string& now) {
  std::vector<BlockSpec> blocks;
  uint64_t position = 0;
  for (const DiffBlock& b : DiffContents(old, now)) {
    blocks.emplace_back(static_cast<uint32_t>(b.begin - position), now.substr(b.begin, b.end - b.begin));
    position = b.end;
  }
  return blocks;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_bench_game KIND SCALE_MB OUT_DIR\n");
    return 64;
  }
  const std::string kind = argv[1];
  const size_t total = static_cast<size_t>(std::atof(argv[2]) * 1e6);
  const std::string out = argv[3];
  if (kind == "build-trees") {
    WriteFile(out + "/old/update.ini", kIni);
    WriteFile(out + "/new/update.ini", "[Setting]\r\nGame=kv\r\nVersion=0.7.179\r\n");
    size_t made = 0;
    for (size_t i = 0; made < total; ++i) {
      const size_t size = (1 + (i * 7919) % 8) * 1000000 / (total < 100000000 ? 100 : 1);
      const std::string path = NativePath(EntryPath(i % 3 == 0   ? "data"
                                                    : i % 3 == 1 ? "maps\\east"
                                                                 : "sound",
                                                    i, "pak"));
      const std::string old = GameBytes(size, 3000 + i);
      made += size;
      WriteFile(out + "/old/" + path, old);
      const size_t kind_of = i % 20;
      if (kind_of < 9 || kind_of == 19)
        WriteFile(out + "/new/" + path, old);
      else if (kind_of < 15)
        WriteFile(out + "/new/" + path, Changed(old, size / 20000 + 1, 0, i));
      else if (kind_of < 18)
        WriteFile(out + "/new/" + path, Changed(old, size / 20000 + 1, size / 10, i));
      else
        WriteFile(out + "/new/" + path, Changed(old, size / 20000 + 1, 0, i).substr(0, size - size / 20));
      if (i % 10 == 5)
        WriteFile(out + "/new/" + NativePath(EntryPath("added", i, "pak")), GameBytes(size / 2, 9000 + i));
    }
    return 0;
  }
  const std::string game = out + "/game";
  MakeDirs(game);
  WriteFile(game + "/update.ini", kIni);

  std::vector<EntrySpec> entries;
  bool compressed = true;
  if (kind == "small-files") {
    entries = WholeFiles(game, total / 49152 > 0 ? total / 49152 : 1, total);
  } else if (kind == "large-stored" || kind == "large-compressed") {
    entries = WholeFiles(game, 40, total);
    compressed = kind == "large-compressed";
  } else if (kind == "in-place") {
    compressed = false;
    // 4 KiB of new bytes every 6 KiB: the payload is about two thirds of the files.
    const size_t file_size = total * 3 / 2 / 4;
    for (size_t i = 0; i < 4; ++i) {
      std::string path = EntryPath("maps", i, "map");
      std::string old = GameBytes(file_size, 500 + i);
      std::vector<BlockSpec> blocks;
      std::string now = old;
      for (size_t at = 2048; at + 4096 <= file_size; at += 6144) {
        std::string fresh = GameBytes(4096, at + i);
        now.replace(at, 4096, fresh);
        blocks.push_back(BlockSpec(2048, fresh));
      }
      WriteFile(game + "/" + NativePath(path), old);
      entries.push_back(InPlaceEntry(path, static_cast<uint32_t>(file_size), blocks, Md5Of(old), Md5Of(now)));
    }
  } else if (kind == "large-in-place") {
    compressed = false;
    const uint64_t file_size = total >= 100000000 ? (2ull << 30) + (64 << 10) : total * 8;
    const std::string path = "data\\large.dat";
    const std::string native = game + "/data/large.dat";
    MakeDirs(game + "/data");
    FILE* f = std::fopen(native.c_str(), "wb");
    if (f == nullptr || ::ftruncate(::fileno(f), static_cast<off_t>(file_size)) != 0) return 1;
    std::fclose(f);
    // The new file's digest, streamed: zeros with the blocks in their places.
    std::vector<BlockSpec> blocks;
    Md5Context md5;
    const std::string zeros(1 << 20, '\0');
    uint64_t done = 0;
    for (uint64_t i = 0; i < 8; ++i) {
      const uint64_t at = file_size / 8 * i + 4096;
      const std::string fresh = GameBytes(4096, 600 + i);
      blocks.push_back(BlockSpec(static_cast<uint32_t>(at - done), fresh));
      for (uint64_t n = at - done; n > 0;) {
        const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(n, zeros.size()));
        md5.Update(zeros.data(), step);
        n -= step;
      }
      md5.Update(fresh.data(), static_cast<uint32_t>(fresh.size()));
      done = at + fresh.size();
    }
    for (uint64_t n = file_size - done; n > 0;) {
      const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(n, zeros.size()));
      md5.Update(zeros.data(), step);
      n -= step;
    }
    const Digest now = md5.Finish();
    Md5Context old;  // of the sparse file: zeros
    for (uint64_t n = file_size; n > 0;) {
      const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(n, zeros.size()));
      old.Update(zeros.data(), step);
      n -= step;
    }
    const Digest old_md5 = old.Finish();
    entries.push_back(InPlaceEntry(path, static_cast<uint32_t>(file_size), blocks, old_md5, now));
  } else if (kind == "trees") {
    const size_t each = total / 16;
    for (size_t i = 0; i < 16; ++i) {
      std::string path = EntryPath("data", i, "dat");
      std::string old = GameBytes(each, 700 + i);
      std::string now = Changed(old, each / 20000 + 1, i < 2 ? each / 10 : 0, i);
      WriteFile(out + "/old/" + NativePath(path), old);
      WriteFile(out + "/new/" + NativePath(path), now);
      WriteFile(game + "/" + NativePath(path), old);
      entries.push_back(
          InPlaceEntry(path, static_cast<uint32_t>(now.size()), BuilderBlocks(old, now), Md5Of(old), Md5Of(now)));
    }
  } else {
    std::fprintf(stderr, "make_bench_game: unknown kind %s\n", kind.c_str());
    return 64;
  }

  PackageParts layout;
  layout.base_version = 7178;
  layout.compressed = compressed;
  layout.payload = EncodePayload(entries);
  entries.clear();
  WriteFile(out + "/package.bin", EncodePackage(layout));
  std::printf("%s: payload %zu bytes\n", kind.c_str(), layout.payload.size());
  return 0;
}
