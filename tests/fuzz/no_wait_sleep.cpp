// The fuzz harnesses' PlatformSleep: returns at once. Linked into each harness as an object
// file of its own, it takes the place of platform/posix_sleep.cpp, which the linker then never
// takes from the platform library; so the copy retries cost a fuzzer no time, and the product
// code has no switch for it.
#include "platform/platform.h"

void PlatformSleep(uint32_t) {}
