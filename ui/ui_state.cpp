// Storage of the dialog's process-wide state.
#include "ui/ui_state.h"

HINSTANCE app_instance;
HWND dialog_window;
int busy;
int stop_flag;
