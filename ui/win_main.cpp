// Program start: the update log, the progress bar's class, then the one modal dialog.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "support/update_log.h"
#include "ui/ids.h"
#include "ui/patch_dialog.h"
#include "ui/ui_state.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  LogOpen("update.log");
  app_instance = instance;
  // The template names "msctls_progress32"; its class must exist before the dialog is made.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PATCH), GetDesktopWindow(), PatchDlgProc, 0);
  return 0;  // whatever happened: there is no other outcome to report
}
