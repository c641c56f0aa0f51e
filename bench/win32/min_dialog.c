/* The least a Win32 dialog program is: one modal dialog from a resource template, closed by
 * its button or WM_CLOSE. The reference for the installer's time from launch to dialog. */
#include <windows.h>

static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  (void)lparam;
  if (message == WM_INITDIALOG) return TRUE;
  if ((message == WM_COMMAND && LOWORD(wparam) == IDOK) || message == WM_CLOSE) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command, int show) {
  (void)previous;
  (void)command;
  (void)show;
  DialogBoxParamA(instance, MAKEINTRESOURCEA(1), NULL, DialogProc, 0);
  return 0;
}
