// Symbolic links for tests, natively and under Wine, whose Windows programs cannot make one
// themselves (its CreateSymbolicLinkW does nothing): there the system's `ln` makes it.
#pragma once

#include <ostream>
#include <string>

// Makes a symbolic link at the native path `link` that points to the native path `target` (a
// file or a directory, existing or not). False when it could not be made.
bool MakeSymlink(const std::string& link, const std::string& target);

// Makes `link` (a native path) another name of the existing file `target`. False when it could
// not be made.
bool MakeHardLink(const std::string& link, const std::string& target);

// A link left at the name of a file about to be made there, to a file "victim" outside that
// must keep its content, or, for a dangling link, must not come to be.
struct LinkAtName {
  const char* name;
  bool (*make)(const std::string& link, const std::string& target);
  bool victim_exists;  // false: the victim is removed once the link to it is made
};

void PrintTo(const LinkAtName& c, std::ostream* os);

// The kinds: a symbolic link, another hard link of the victim, a dangling symbolic link.
extern const LinkAtName kLinksAtName[3];

// Whether a file opened for writing at the name is made anew there, holding what is written:
// a hard link's name always; a symbolic link's on Linux only, since on Windows the open fails.
bool MadeAnewAtName(const LinkAtName& c);
