// Command-line arguments that the engine takes as code page 936 text (game directories, game
// identifiers), shared by the commands that take them.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

constexpr const char* kDefaultGameId = "kv";  // the installer's own identifier
constexpr size_t kMaxGameIdBytes = 31;        // the installer's identifier buffer holds 32 bytes

// Accepts an argument that has a code page 936 form of at most `max_bytes` bytes.
CLI::Validator Cp936Text(size_t max_bytes);
