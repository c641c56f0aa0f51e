// Exit statuses of the selfpatch commands beyond the engine's own result codes.
#pragma once

// apply: a failed run exits with the absolute value of its result code (1..11).
constexpr int kExitNotGameDir = 12;  // apply: GAME_DIR is not a game directory

constexpr int kExitUnreadable = 1;  // inspect: PACKAGE cannot be read
constexpr int kExitMalformed = 2;   // inspect: PACKAGE breaks a rule of the format

constexpr int kExitUsage = 64;  // every command: bad arguments (as sysexits' EX_USAGE)
