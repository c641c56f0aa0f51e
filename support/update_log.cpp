// The update log and its process-wide instance.
#include "support/update_log.h"

#include <cstdarg>

#include "platform/platform.h"

UpdateLog* current_log = nullptr;

// Constant-initialised pointer above, so this instance finds it null at static construction.
static UpdateLog the_log;

UpdateLog::UpdateLog() {
  if (current_log == nullptr) current_log = this;
}

UpdateLog::~UpdateLog() {
  if (stream != nullptr) {
    std::fflush(stream);
    std::fclose(stream);
    stream = nullptr;
  }
  if (current_log == this) current_log = nullptr;
}

void LogOpen(const char* name) {
  if (current_log == nullptr || current_log->stream != nullptr) return;
  // Through the platform layer, which replaces a link at the name instead of writing through it:
  // the log lands in the current directory, often a Downloads folder others can write to.
  current_log->stream = PlatformOpenFile(name, "w");
}

void LogUse(FILE* stream) {
  if (current_log == nullptr || current_log->stream != nullptr) {
    if (stream != nullptr) std::fclose(stream);
    return;
  }
  current_log->stream = stream;
}

void LogWrite(const char* format, ...) {
  if (current_log == nullptr || current_log->stream == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(current_log->stream, format, args);
  va_end(args);
  // Not fprintf: MinGW's printf hands each character to fputc, and Wine's fputc writes the
  // buffer out at a '\n', which would put the line on disk now instead of at exit.
  std::fwrite("\n", 1, 1, current_log->stream);
}
