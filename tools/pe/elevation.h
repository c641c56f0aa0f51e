// How Windows will run an installer made from the stub, judged from its file name alone.
//
// The stub's manifest requests no execution level, so Windows' installer detection decides: a
// 32-bit program whose file name holds one of a few words is run with administrator rights
// (after the consent prompt); any other runs with the user's limited token and with file
// virtualization on, so that writes under Program Files land in the user's VirtualStore.
#pragma once

#include <string>

// The first of "instal", "setup", "update", "patch", "upgrad" found in the last component of
// `path` ('/' or '\\' separated), ignoring the case of ASCII letters; empty when none is.
std::string ElevationKeyword(const std::string& path);

// The execution levels a manifest can request, as make-installer takes them: "asInvoker",
// "highestAvailable", "requireAdministrator".
extern const char* const kExecutionLevels[3];

// A manifest requesting `level` (one of kExecutionLevels), with the stub's own CR LF line ends.
// A program whose manifest requests a level is no longer judged by its name: Windows runs it
// as asked and without file virtualization.
std::string ManifestRequesting(const std::string& level);
