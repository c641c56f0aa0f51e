// Command-line arguments that the engine takes as code page 936 text (game directories, game
// identifiers), shared by the commands that take them.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

#include "engine/dir_check.h"

constexpr size_t kMaxGameIdBytes = kGameIdSize - 1;  // the installer's identifier buffer, less its NUL

// Accepts an argument that has a code page 936 form of at most `max_bytes` bytes.
CLI::Validator Cp936Text(size_t max_bytes);
