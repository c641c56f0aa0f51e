// The two forms of verify's report: text for people, one JSON document for tools.
#pragma once

#include <cstdio>
#include <string>

#include "tools/verify/verify_package.h"

struct VerifyRun {
  std::string package;  // the file as named on the command line
  const PackageVerdict* verdict = nullptr;
  const AgainstReport* against = nullptr;  // null without --against
  std::string game_dir;                    // as given on the command line
  std::string game_id;                     // the id checked against, in code page 936
  const char* game_id_source = "";         // where it came from, for people (GameIdSourceText)
  const char* game_id_source_id = "";      // the same for JSON (GameIdSourceId)
  std::string installer;                   // PACKAGE is an installer: its name, else empty
};

// One finding: `lead` ("error", "warning"), its id and description, then where and why, and
// what the installer does with it: what it does with `installer` (the verdict's installer_fault
// for its first fault; a warning's own rule otherwise).
void PrintFinding(const char* lead, const Finding& finding, FILE* out);
void PrintFinding(const char* lead, const Finding& finding, PayloadFault installer, FILE* out);

// The line "  installer: ..." of a finding: applies it anyway, refuses it (where, code) or
// stops at the entry.
void PrintInstallerVerdict(PayloadFault fault, FILE* out);

void PrintVerifyText(const VerifyRun& run, FILE* out);
void PrintVerifyJson(const VerifyRun& run, FILE* out);
