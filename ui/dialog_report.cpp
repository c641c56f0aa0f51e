// The engine's reports as window messages to the dialog; they run on the worker thread.
#include <windows.h>

#include "engine/report.h"
#include "ui/ids.h"
#include "ui/ui_state.h"

void ReportProgress(int position) { SendMessageA(dialog_window, WM_PATCH_PROGRESS, 1, position); }

// Sent, not posted: `text` is the worker's and stays valid only until the dialog has shown it.
void ReportError(const char* text) { SendMessageA(dialog_window, WM_PATCH_ERROR, reinterpret_cast<WPARAM>(text), 0); }

void ReportDone() { PostMessageA(dialog_window, WM_PATCH_DONE, 0, 0); }
