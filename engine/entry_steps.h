// The entry phase's steps that the held and the streamed run share: a whole file's temporary
// file and its copy over the target, the close of a written stream, and the reports that end a
// run at an entry.
#pragma once

#include <cstdio>

#include "engine/package_format.h"

// Flushes and closes `file`, a stream that was written; false when either fails (the last
// buffered bytes did not reach the file). The flush is asked for on its own, since not every
// runtime's fclose reports the failure of the flush it makes; the file is closed either way.
bool CloseWritten(FILE* file);

// Formats `text` (a format with one %s) with `path` into a 2048-byte message buffer, reports it
// with ReportError, forgets the kept failure and returns `code`.
int FailWithPath(const char* text, const char* path, int code);

// FailWithPath with the target path of `e` below the game directory (its joined path fits), or,
// with `on_temp`, its ".tmp".
int FailAtEntry(const PatchEntry& e, const char* text, bool on_temp, int code);

// The run ends as a failed entry ends it: position 100 and `stop_flag` set. Returns `code`.
int EndAsFailedEntry(int code, int* stop_flag);

// Refuses the entry `e` (its head lies in the payload, its joined target path fits)
// before anything is written, with the text and code its first open in the entry phase
// gives: text 1 with the temporary path for a whole file, text 2 with the target path for an
// in-place entry; both -7. The run then ends as a failed entry ends it. Used for names Windows
// cannot create, so that the installer tells the player what it would have said at that file.
int RefuseEntry(const PatchEntry& e, int* stop_flag);

// W1: the temporary file beside `target`, its path into `temp` (260 bytes), made anew for
// writing. Null, with text 1 and the ".tmp" path reported, when it cannot be made.
FILE* CreateTemp(const char* target, char* temp);

// W6..W8: `temp` copied over `target`, its attributes reset first, tried three times a second
// apart, then removed. PATCH_OK, or text 4 with the target path reported and PATCH_E_REPLACE.
int CopyOverTarget(const char* temp, const char* target);
