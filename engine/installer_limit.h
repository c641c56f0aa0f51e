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
#include <string>

constexpr uint64_t kMostInstallerBytes = uint64_t{1} << 30;

// Why a package of `package_size` bytes is too large for an installer to carry, in one line with
// the limit and the figure; empty when it fits. `build` and `verify` do not know the stub, whose
// own bytes come on top, so they compare the package alone with `limit`: a package over it makes
// an installer over it whatever the stub. The limit is a reasoning about the address space, not a
// measurement, so `make-installer --allow-large` writes such an installer anyway.
inline std::string InstallerLimitNote(uint64_t package_size, uint64_t limit = kMostInstallerBytes) {
  if (package_size <= limit) return "";
  return "the package's " + std::to_string(package_size) + " bytes are over the " + std::to_string(limit) + " (" +
         std::to_string(limit >> 20) +
         " MiB) an installer can carry, before the stub's own bytes: a 32-bit installer's image, the package "
         "inside it, is mapped whole into its 2 GiB of address space; make-installer refuses it unless given "
         "--allow-large";
}
