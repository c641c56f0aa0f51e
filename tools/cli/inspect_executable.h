// inspect of an installer executable: its resources, its two strings and the package it
// carries, which is then inspected as a package file is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// True when `bytes` start like a Windows executable ("MZ"); no package starts so.
bool LooksLikeExecutable(const unsigned char* bytes, uint32_t size);

// Prints the report of the executable `name` and returns inspect's exit status: 0 when it
// carries a well-formed package, kExitMalformed when it carries none or a malformed one,
// kExitStubRefused when its resources cannot be read.
int InspectExecutable(const std::vector<unsigned char>& bytes, const std::string& name, bool json,
                      uint32_t max_entries);
