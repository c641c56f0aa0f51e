// What the command line needs of the operating system beyond the engine's platform layer.
// One implementation per target: console_posix.cpp or console_win32.cpp.
#pragma once

#include <cstdio>
#include <string>

// Makes the standard streams safe before anything else runs: a closed pipe shows as a failed
// write instead of ending the process (SIGPIPE ignored), and a standard descriptor that is not
// open gets one on which every write fails, so that no file opened later takes its number and
// receives what is printed.
void PrepareStandardStreams();

// True when standard output is a terminal (then progress is drawn as a bar on stderr).
bool StdoutIsTerminal();

// A command-line argument as code page 936 text, the form the engine takes paths and
// identifiers in. On Linux arguments are UTF-8 and are converted; on Windows they already come
// in the ANSI code page. False when the argument has no code page 936 form.
bool ArgumentToCp936(const std::string& argument, std::string* cp936);

// A command-line argument as UTF-8, for messages: as it is on Linux; converted from the ANSI
// code page on Windows.
std::string ArgumentToUtf8(const std::string& argument);

// Opens `path` (a native path) for writing, created or emptied, as fopen's "w" does, but never
// waits: a FIFO nobody reads fails at once (null) instead of holding the run until a reader
// comes. A FIFO with a reader, a terminal or a device is written as the user asked.
FILE* OpenForWritingNoWait(const std::string& path);

