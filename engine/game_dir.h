// The chosen game directory, shared between the front end (which writes it before a run)
// and the worker (which only reads it).
#pragma once

#include "engine/path_limits.h"

extern char game_dir[kPathSize];
