// The driver's checks: each one logged, the first failure and every later one counted.
#pragma once

#include <string>

// Logs `what` as passed or failed; returns `ok`.
bool Check(bool ok, const std::string& what);

// Compares two CP936 texts; a failure shows both in UTF-8.
bool CheckText(const std::string& actual, const std::string& expected, const std::string& what);

// Logs a line of progress.
void Note(const std::string& line);

// The number of failed checks so far.
int FailedChecks();

// UTF-8 text (as this source is written) to code page 936 bytes, for expected values.
std::string Cp936(const char* utf8);
