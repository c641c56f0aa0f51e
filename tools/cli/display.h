// How inspect writes the values of a package: digests, versions, kinds, paths.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/package_format.h"

// Lower-case hex of the 16 bytes; empty digests (all zero) as the empty text.
std::string DigestHex(const std::array<unsigned char, 16>& digest);

// "a.b.c" of a version number.
std::string VersionText(uint32_t version);

// "skip", "whole" or "in-place".
const char* KindName(EntryKind kind);

// A code page 936 path in UTF-8 with control characters written as \xNN, safe for a terminal.
std::string DisplayPath(const std::string& cp936);

// UTF-8 text (a message naming files) safe for a terminal and for JSON: control characters
// and bytes that are not part of a valid UTF-8 character written as \xNN.
std::string DisplayUtf8(const std::string& utf8);

// The magic as four characters, non-printable bytes written as \xNN.
std::string MagicText(uint32_t magic);
