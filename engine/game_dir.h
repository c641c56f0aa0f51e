// The chosen game directory, shared between the front end (which writes it before a run)
// and the worker (which only reads it).
#pragma once

constexpr unsigned kPathSize = 260;  // Windows path buffer: 259 bytes and the NUL

extern char game_dir[kPathSize];
