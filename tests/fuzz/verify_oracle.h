// verify's answers held against the installer's: the verdict on a package against the result
// of applying it, and the dry run against a game directory against the real run there.
#pragma once

#include <cstddef>
#include <string>

#include "tests/fuzz/fuzz_sandbox.h"
#include "tools/verify/verify_package.h"

// The verdict consistent in itself.
void CheckVerdict(const PackageVerdict& verdict, size_t size);

// The verdict's fault against the result `code` of applying the same bytes in a sandbox that
// holds the package's base version when `matchable` (when not, it holds another).
void CheckVerdictResult(const PackageVerdict& verdict, bool matchable, int code);

// The same for a verdict's first fault alone (kNone for a well-formed package).
void CheckFaultResult(PayloadFault fault, bool matchable, int code);

// VerifyAgainst on the sandbox for a well-formed `verdict` of the package (the game directory
// followed by a backslash when `trailing_separator`): it must change nothing there, accept the
// directory at the package's version and report every entry; with `held` (the payload held by
// VerifyPackage), the dry run on it must report exactly the same.
AgainstReport DryRun(const FuzzSandbox& sandbox, const unsigned char* package, size_t size,
                     const PackageVerdict& verdict, bool trailing_separator = false, const HeldPayload* held = nullptr);

// The real run on the same sandbox against the dry run: where it stops, or every target's digest.
void CheckForetold(const AgainstReport& dry, const RunResult& run, const std::string& game);
