// Fuzz target: any byte string as a package. The run must end with one report and a result,
// never read outside the input, and never touch a file unless every check passed.
#include <cstdint>
#include <cstring>

#include "engine/apply_package.h"
#include "engine/game_dir.h"
#include "engine/package_check.h"
#include "engine/package_format.h"
#include "engine/report.h"

void ReportProgress(int) {}
void ReportError(const char*) {}
void ReportDone() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A directory that does not exist: the version check fails there unless the package asks
  // for version -1, and then no file can be created below it.
  std::strcpy(game_dir, "/nonexistent/selfpatch-fuzz");
  int stop_flag = 0;
  ApplyPackage(data, static_cast<uint32_t>(size), &stop_flag);

  // The input also as a payload: the check, then the walk the apply pass makes.
  PayloadCheck check = CheckPayload(data, static_cast<uint32_t>(size), game_dir);
  if (check.fault == PayloadFault::kNone) {
    for (uint32_t offset = 0; offset < size;) offset = NextEntryOffset(offset, ReadEntry(data + offset));
  }
  return 0;
}
