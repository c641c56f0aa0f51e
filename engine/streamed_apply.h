// A compressed payload too large to hold whole, applied in two passes over its decoded stream.
//
// The first pass decodes it on every core and checks, without writing, everything the held
// payload is checked for: the one call's verdict, the digest, every entry's bounds and path
// rules, the links on the way and the in-place targets; it keeps a digest of each piece of the
// decoded stream. The second pass decodes it again and writes the entries, each piece checked
// against its digest before any byte of it goes to a file. Texts, codes, progress positions and
// the log line are those of the held payload's run. Memory, besides the package: the decoders
// (at most 16 MiB a core), one block of long runs (up to 45 MB), one piece and a read buffer.
#pragma once

#include <cstdint>

#include "engine/package_format.h"

// Payloads up to this many bytes are held whole and applied in one pass; larger ones, or any
// whose buffer cannot be had, in two passes.
constexpr uint32_t kHeldPayloadLimit = uint32_t{256} << 20;

// The limit ApplyPackage switches at: kHeldPayloadLimit. Tests lower it to run small payloads
// through both passes; nothing in the installer or the command line sets it.
extern uint32_t held_payload_limit;

// Called between the two passes when set; tests use it to change the package under the second
// pass. Nothing in the installer or the command line sets it.
extern void (*between_passes)();

// ApplyPackage from its report of 5 on, for a compressed payload (`stored`, `stored_size`
// bytes) that `header` describes: unpack and digest failures as ApplyPackage reports them, then
// the entry phase. A piece that differs in the second pass ends the run at once with the unpack
// failure's text and code, before anything of it is written, followed by position 100.
int ApplyStreamed(const unsigned char* stored, uint32_t stored_size, const PackageHeader& header, int* stop_flag);
