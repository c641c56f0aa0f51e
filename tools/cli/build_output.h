// How `selfpatch build` shows its work: a progress bar on a terminal, the notes, the error,
// and the summary as text or JSON.
#pragma once

#include <cstdio>
#include <string>

#include "tools/packager/build_package.h"

// Draws the bar on stderr: files diffed, then payload bytes compressed.
void DrawBuildProgress(const BuildProgress& progress);
// Ends the bar's line, if one was drawn.
void EndBuildProgress();

// The notes (one warning line each) and, on failure, the error, on stderr.
void PrintBuildMessages(const BuildResult& result);

// The summary of a finished build, or of the failure, on `out`. `package` is PACKAGE as
// given, in UTF-8.
void PrintBuildText(const BuildResult& result, const std::string& package, bool stored, bool keep_unchanged, FILE* out);
void PrintBuildJson(const BuildResult& result, const std::string& package, bool stored, bool keep_unchanged, FILE* out);
