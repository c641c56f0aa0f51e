// The check that a directory is a game directory for this installer, made before a run.
#pragma once

#include <cstdint>

constexpr unsigned kGameIdSize = 32;  // the installer's identifier buffer: 31 bytes and the NUL

// The game identifier the installer is built with unless told otherwise (its string IDS_GAME_ID,
// which ui/CMakeLists.txt reads from this line), and the toolkit's default for it.
constexpr const char* kDefaultGameId = "kv";

// True when "update.ini" in `dir` opens for reading and its [Setting] Game value is empty or
// absent, or equals `game_id` ignoring case. A directory whose joined path would not fit 259
// bytes is not one.
bool IsGameDirectory(const char* dir, const char* game_id);

// The installed version: update.ini's [Setting] Version in `dir` through ParseVersion; -1 when
// the file, the key or a valid value is missing, or the joined path does not fit.
int32_t InstalledVersion(const char* dir);
