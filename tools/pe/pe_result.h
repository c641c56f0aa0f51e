// Result codes of the PE reader and writer. Every failing call also gives an English sentence
// that says what was found, for the user.
#pragma once

enum PeResult : int {
  kPeOk = 0,
  kPeTruncated = -1,     // the file ends inside a header, the section table or a section's data
  kPeNotPe = -2,         // no "MZ" header or no "PE\0\0" signature where it points
  kPeNotPe32 = -3,       // an optional header other than PE32 (PE32+ is 64-bit)
  kPeNotI386 = -4,       // a machine other than i386
  kPeNoResources = -5,   // no resource directory, or no section that holds it
  kPeBadResources = -6,  // a resource directory that cannot be read as a tree of resources
  kPeCannotMove = -7,    // a resource section with other data after it that cannot be moved safely
  kPeNotInstaller = -8,  // the stub lacks a resource the installer needs to carry the values given
};
