// Symbolic links for tests, natively and under Wine, whose Windows programs cannot make one
// themselves (its CreateSymbolicLinkW does nothing): there the system's `ln` makes it.
#pragma once

#include <string>

// Makes a symbolic link at the native path `link` that points to the native path `target` (a
// file or a directory, existing or not). False when it could not be made.
bool MakeSymlink(const std::string& link, const std::string& target);

// Makes `link` (a native path) another name of the existing file `target`. False when it could
// not be made.
bool MakeHardLink(const std::string& link, const std::string& target);
