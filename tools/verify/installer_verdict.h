// What the installer does with a package that breaks one rule, beside the rule itself: a
// release engineer needs both, since some rules are the build tool's own and the installer
// applies such a package anyway, while others stop it before it writes or halfway through.
#pragma once

#include "engine/package_check.h"

enum class InstallerAction {
  kApplies,       // the installer applies the package (the rule is how packages are written)
  kRefuses,       // the installer refuses the package before it writes anything
  kStopsAtEntry,  // the installer writes the entries before this one, then stops here
};

struct InstallerVerdict {
  InstallerAction action = InstallerAction::kApplies;
  const char* stage = "";   // where the installer meets it ("the whole-package check"); "" when it applies
  int code = 0;             // the run's result (PATCH_E_*), 0 when it applies
  const char* effect = "";  // what happens, in English
};

// The installer's verdict on a package whose first broken rule (or doubt) is `fault`, when
// the game directory holds the package's base version (otherwise the version check refuses
// it first, -10, for every fault found after the header). kNone: it applies.
InstallerVerdict InstallerVerdictOf(PayloadFault fault);

// "applies", "refuses" or "stops-at-entry".
const char* InstallerActionId(InstallerAction action);
