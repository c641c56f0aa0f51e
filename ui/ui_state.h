// The dialog's process-wide state, zero at start. `game_dir` lives with the engine
// (engine/game_dir.h), which reads it on the worker thread.
#pragma once

#include <windows.h>

extern HINSTANCE app_instance;  // the module whose resources are loaded; set by WinMain
extern HWND dialog_window;      // receiver of the worker's messages; set at dialog initialisation
extern int busy;                // a run is in progress: the dialog refuses to close (UI thread only)
extern int stop_flag;           // 0 when the worker starts; the worker sets it after a failure
