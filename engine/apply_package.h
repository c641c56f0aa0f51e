// One installation run on the worker thread: checks the package, verifies the installed
// version against it, makes the payload available and verifies its digest, checks every
// entry, then applies the entries to `game_dir`.
//
// Reports go through report.h: progress 5, 10, 20, one per entry and 100; exactly one
// ReportError for a failure; ReportDone on success. Nothing in the game directory is touched
// before every check has passed. No exception leaves these functions.
#pragma once

#include <cstdint>

#include "engine/package_format.h"
#include "platform/platform.h"

// `package` (`package_size` bytes) is only read and must stay valid during the call.
// `stop_flag` is 0 when the run starts and is set to 1 after a failure of the entry phase.
int ApplyPackage(const unsigned char* package, uint32_t package_size, int* stop_flag);

// The entry phase alone, on a verified payload: count, apply, report, end.
int ApplyEntries(const unsigned char* payload, uint32_t payload_size, int* stop_flag);

// The worker thread's entry: locks the "PATCH_DATA" resource, runs ApplyPackage with the
// address of `stop_flag` passed as `arg`, releases the resource. Returns the run's result.
unsigned PATCH_THREAD_CALL PatchWorker(void* arg);
