// The command line's side of the engine's reports (engine/report.h): it prints them.
//
// Lines: every progress report is a line "progress N" on stdout and success adds "done", each
// flushed as it comes, for scripts and tests. Bar: a progress bar on stderr, for a person at
// a terminal. In both, an error text and the success text go to stderr in UTF-8.
#pragma once

// Chosen once before a run, each on its own (lines until then): apply prints lines unless
// stdout is a terminal, and draws the bar when stderr is one.
void SetProgressOutput(bool lines, bool bar);

// A code page 936 text of the engine as a line on stderr, in UTF-8; a path inside it is escaped
// as DisplayPath does.
void PrintText(const char* cp936);
