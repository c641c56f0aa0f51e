// Storage of the chosen game directory.
#include "engine/game_dir.h"

char game_dir[kPathSize];
