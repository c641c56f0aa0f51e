// PlatformCoreCount on Windows: the processors of the process's affinity mask.
#include <windows.h>

#include "platform/platform.h"

unsigned PlatformCoreCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0) return 1;
  unsigned n = 0;
  for (; process != 0; process &= process - 1) ++n;
  return n;
}
