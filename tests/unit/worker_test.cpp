// PatchWorker against the test program's own "PATCH_DATA" resource (Windows): which bytes
// reach ApplyPackage, and what an empty or absent resource reports. The program is built once
// per resource; SELFPATCH_WORKER_RESOURCE names which one it carries.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/apply_package.h"
#include "engine/game_dir.h"
#include "engine/result_codes.h"
#include "engine/texts.h"
#include "tests/support/recording_report.h"

namespace {

int RunWorker() {
  std::strcpy(game_dir, "C:\\selfpatch-no-such-game");
  ClearReports();
  int stop_flag = 0;
  return static_cast<int>(PatchWorker(&stop_flag));
}

#if SELFPATCH_WORKER_RESOURCE == 1
// An empty resource is found but has size 0: the resource failure.
TEST(PatchWorkerResource, EmptyResourceIsTheResourceFailure) {
  EXPECT_EQ(RunWorker(), PATCH_E_RESOURCE);
  EXPECT_EQ(RecordedReports(), std::vector<Reported>{Error(kTextResource)});
}
#elif SELFPATCH_WORKER_RESOURCE == 2
// "MXUD" and three more bytes: the resource's exact bytes reach the format check.
TEST(PatchWorkerResource, ResourceBytesReachThePackageChecks) {
  EXPECT_EQ(RunWorker(), PATCH_E_FORMAT);
  EXPECT_EQ(RecordedReports(), std::vector<Reported>{Error(kTextFormat)});
}
#else
TEST(PatchWorkerResource, NoResourceIsTheResourceFailure) {
  EXPECT_EQ(RunWorker(), PATCH_E_RESOURCE);
  EXPECT_EQ(RecordedReports(), std::vector<Reported>{Error(kTextResource)});
}
#endif

}  // namespace
