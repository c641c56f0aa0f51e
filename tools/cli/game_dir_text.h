// How the commands say which game id they check a folder against, and why a folder is not a
// game directory, in the toolkit's English.
#pragma once

#include <string>

#include "tools/verify/game_identity.h"

// Why `check` refused the folder when the id was `game_id` (code page 936), in UTF-8 safe for
// a terminal: "no update.ini", "update.ini has Game=OtherGame, expected StarHaven", ...
std::string GameDirReason(const GameDirCheck& check, const std::string& game_id);

// Where the id came from, for a report: "given by --game-id", "from the package's update.ini",
// and for the fallback an installer's own or the stock installer's.
const char* GameIdSourceText(const ChosenGameId& chosen, bool installer);

// The same as one word for JSON: "given", "package", "installer" or "default".
const char* GameIdSourceId(const ChosenGameId& chosen, bool installer);
