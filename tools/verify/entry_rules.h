// The entry part of VerifyPackage: walks the payload as it streams and finds the first entry
// or block that breaks a rule of the format or that the engine would refuse.
#pragma once

#include "tools/verify/held_payload.h"
#include "tools/verify/payload_stream.h"
#include "tools/verify/verify_package.h"

// Walks the entries of the `payload_size` bytes that `stream` yields, counting them into
// `verdict` and returning the first fault (kNone when none), with `verdict->installer_fault` the
// rule the installer meets first among them (see PackageVerdict). Stops at a rule of the
// whole-package check, which the installer refuses the package for, or when the stream fails
// (then the counts are partial and the fault is kNone: Finish tells the rest); walks on past
// the rules of later stages and the build tool's own.
// A whole-file entry whose data's digest is in `known` (by the offset of its head) is not
// digested again.
Finding WalkEntries(PayloadStream* stream, uint32_t payload_size, PackageVerdict* verdict,
                    const WholeFileDigests* known = nullptr);
