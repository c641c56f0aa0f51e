// The largest installer the stub can run.
//
// The installer is a 32-bit program that is not large-address-aware: its process has 2 GiB of
// address space. Windows maps a program's image whole, in one piece, when the process starts,
// and the package is a resource inside that image, so no part of it can be left unmapped; the
// system's DLLs, the stacks and heaps and the run's own memory (at most 64 MiB and 16 MiB for
// each of up to 32 decoding threads, whatever the payload's size) need room beside it. An image
// of 1 GiB leaves them the other half. `make-installer` refuses to write a larger installer.
#pragma once

#include <cstdint>

constexpr uint64_t kMostInstallerBytes = uint64_t{1} << 30;
