// One installation run on the worker thread: checks the package, verifies the installed
// version against it, makes the payload available and verifies its digest, checks every
// entry, then applies the entries to `game_dir`.
//
// Reports go through report.h: progress 5, 10, 20, one per entry and 100; exactly one
// ReportError for a failure; ReportDone on success. Nothing in the game directory is touched
// before every check has passed. No exception leaves these functions.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/package_format.h"
#include "platform/platform.h"

// `package` (`package_size` bytes) is only read and must stay valid during the call.
// `stop_flag` is 0 when the run starts and is set to 1 after a failure of the entry phase.
int ApplyPackage(const unsigned char* package, uint32_t package_size, int* stop_flag);

// The entry phase alone, on a verified payload: count, apply, report, end.
int ApplyEntries(const unsigned char* payload, uint32_t payload_size, int* stop_flag);

// Flushes and closes `file`, a stream that was written; false when either fails (the last
// buffered bytes did not reach the file). The flush is asked for on its own, since not every
// runtime's fclose reports the failure of the flush it makes; the file is closed either way.
bool CloseWritten(FILE* file);

// Formats `text` (a format with one %s) with `path` into a 2048-byte message buffer, reports it
// with ReportError and returns `code`.
int FailWithPath(const char* text, const char* path, int code);

// Refuses the entry `e` (its head lies in the payload, its joined target path fits)
// before anything is written, with the text and code its first open in the entry phase
// gives: text 1 with the temporary path for a whole file, text 2 with the target path for an
// in-place entry; both -7. The run then ends as a failed entry ends it: position 100 and
// `stop_flag` set. Used for names Windows cannot create, so that the installer tells the
// player what it would have said at that file.
int RefuseEntry(const PatchEntry& e, int* stop_flag);

// The worker thread's entry: locks the "PATCH_DATA" resource, runs ApplyPackage with the
// address of `stop_flag` passed as `arg`, releases the resource. Returns the run's result.
unsigned PATCH_THREAD_CALL PatchWorker(void* arg);
