// The patch dialog's procedure: texts, directory check, worker start, progress and outcome.
#pragma once

#include <windows.h>

INT_PTR CALLBACK PatchDlgProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
