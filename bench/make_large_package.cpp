// make_large_package SIZE_MIB OUT_DIR: OUT_DIR/package.bin, a compressed package whose payload
// is one whole file "data\\large.bin" of SIZE_MIB MiB of zeros with 17 bytes of their own 4 KiB
// before its end (a few KB, made in seconds), and OUT_DIR/game with update.ini at 0.7.178. No
// entry touches update.ini, so the package applies again and again.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/large_package.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_large_package SIZE_MIB OUT_DIR\n");
    return 64;
  }
  LargeFile f;
  f.path = "data\\large.bin";
  f.size = std::strtoull(argv[1], nullptr, 10) << 20;
  if (f.size > 0xFFFFFFFFull - 300) f.size = 0xFFFFFFFFull - 300;
  f.tail = "changed near end.";
  f.tail_at = f.size - 4096;
  const std::string out = argv[2];
  ::mkdir(out.c_str(), 0755);
  ::mkdir((out + "/game").c_str(), 0755);
  const std::string package = LargeFilePackage(f);
  FILE* p = std::fopen((out + "/package.bin").c_str(), "wb");
  FILE* ini = std::fopen((out + "/game/update.ini").c_str(), "wb");
  if (p == nullptr || ini == nullptr) return 1;
  std::fwrite(package.data(), 1, package.size(), p);
  std::fputs("[Setting]\r\nVersion=0.7.178\r\n", ini);
  if (std::fclose(p) != 0 || std::fclose(ini) != 0) return 1;
  std::printf("make_large_package: payload %llu bytes, package %zu bytes\n",
              static_cast<unsigned long long>(f.size + 300), package.size());
  return 0;
}
