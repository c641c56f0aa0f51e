// One spelling per target file, so that two entries naming the same file are seen as one.
#pragma once

#include <string>

// `path` (an entry's path, code page 936) with '/' and '\\' as one separator, runs of them
// collapsed and one in front or behind dropped; where file names ignore case (Windows),
// folded by Windows' case table (windows_case.h), in UTF-8.
std::string TargetKey(const char* path);
