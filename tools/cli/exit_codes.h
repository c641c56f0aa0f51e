// Exit statuses of the selfpatch commands beyond the engine's own result codes.
#pragma once

// apply: a failed run exits with the absolute value of its result code (1..11).
constexpr int kExitNotGameDir = 12;  // apply, verify --against: GAME_DIR is not a game directory

constexpr int kExitUnreadable = 1;    // inspect, verify: PACKAGE cannot be read
constexpr int kExitMalformed = 2;     // inspect, verify: PACKAGE breaks a rule of the format
constexpr int kExitStubRefused = 3;   // make-installer: STUB's resources cannot be rewritten; inspect: an
                                      // executable whose resources cannot be read
constexpr int kExitOtherGame = 5;     // make-installer: STUB's game id is another game's than PACKAGE's
constexpr int kExitTooLarge = 6;      // make-installer: the installer would be larger than the stub can run
constexpr int kExitNotInspected = 4;  // inspect: a payload over 256 MiB, not held

constexpr int kExitVersionDiffers = 10;  // verify --against: installed version is not base_version (as apply)
constexpr int kExitWouldFail = 13;       // verify --against: a file is missing, differs or would fail

constexpr int kExitUsage = 64;       // every command: bad arguments (as sysexits' EX_USAGE)
constexpr int kExitOutputLost = 74;  // a command whose report is its result: stdout not written (EX_IOERR)
constexpr int kExitInternal = 70;    // every command: an internal failure (as sysexits' EX_SOFTWARE)
