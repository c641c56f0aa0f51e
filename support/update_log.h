// The update log: one diagnostic line per run in "update.log", written out at normal exit.
//
// The first UpdateLog constructed (the static instance in update_log.cpp) becomes
// `current_log`; LogOpen and LogWrite act on it and do nothing while it is null. Failures to
// open or write are ignored: the log never affects an installation.
#pragma once

#include <cstdio>

class UpdateLog {
 public:
  UpdateLog();
  ~UpdateLog();  // flushes and closes the file, and unregisters itself
  UpdateLog(const UpdateLog&) = delete;
  UpdateLog& operator=(const UpdateLog&) = delete;

  FILE* stream = nullptr;
};

extern UpdateLog* current_log;

// Opens `name` with "w" (created or emptied) when no file is open yet; otherwise nothing.
void LogOpen(const char* name);

// Takes `stream`, opened for writing (or null), as the log file when no file is open yet;
// otherwise closes it. For callers that open the file their own way.
void LogUse(FILE* stream);

// printf-style line: the formatted text, then "\n". Not flushed.
void LogWrite(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
