// PlatformSleep on Linux, in a file of its own: the fuzz harnesses link a version that does not
// wait in its place (tests/fuzz/no_wait_sleep.cpp), so this object must hold nothing else.
#include <cerrno>
#include <ctime>

#include "platform/platform.h"

void PlatformSleep(uint32_t milliseconds) {
  struct timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
