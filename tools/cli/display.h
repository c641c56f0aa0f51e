// How the commands write the values of a package: digests, versions, kinds, paths.
#pragma once

#include <cstdint>
#include <string>

#include "engine/package_format.h"
#include "engine/version.h"

// "skip", "whole" or "in-place".
const char* KindName(EntryKind kind);

// A code page 936 text taken from a package (a path) in UTF-8, safe for a terminal and honest:
// control bytes (C0, DEL, C1) and bytes that form no code page 936 character are written as
// \xNN, everything else as the character it is.
std::string DisplayPath(const std::string& cp936);

// UTF-8 text (a message naming files) safe for a terminal and for JSON: control characters (C0,
// DEL, C1) and bytes that are not part of a valid UTF-8 character written as \xNN.
std::string DisplayUtf8(const std::string& utf8);

// The same for a text of several lines: its line breaks stay, everything else as DisplayPath.
std::string DisplayText(const std::string& cp936);

// The magic as four characters, non-printable bytes written as \xNN.
std::string MagicText(uint32_t magic);
