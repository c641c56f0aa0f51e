// two_pass_bench PACKAGE GAME held|streamed: applies PACKAGE to GAME as the installer does, its
// payload held whole in one pass (`held`, whatever its size) or decoded twice in two passes
// (`streamed`, whatever its size), and prints the result code. bench/run times it and takes its
// peak memory; the same engine as the installer's, only the switch between the two set here.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/apply_package.h"
#include "engine/game_dir.h"
#include "engine/report.h"
#include "engine/streamed_apply.h"

void ReportProgress(int) {}
void ReportError(const char* text) { std::fprintf(stderr, "two_pass_bench: the run failed: %s\n", text); }
void ReportDone() {}

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[3], "held") != 0 && std::strcmp(argv[3], "streamed") != 0)) {
    std::fprintf(stderr, "usage: two_pass_bench PACKAGE GAME held|streamed\n");
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> package((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) return 66;
  std::strncpy(game_dir, argv[2], sizeof game_dir - 1);
  held_payload_limit = std::strcmp(argv[3], "held") == 0 ? UINT32_MAX : 0;
  int stop_flag = 0;
  const int code = ApplyPackage(reinterpret_cast<const unsigned char*>(package.data()),
                                static_cast<uint32_t>(package.size()), &stop_flag);
  std::printf("%d\n", code);
  return code == 0 ? 0 : 1;
}
