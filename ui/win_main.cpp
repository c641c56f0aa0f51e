// Program start: the DLL search restricted, the update log, the progress bar's class, then the
// one modal dialog.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "support/update_log.h"
#include "ui/dll_search.h"
#include "ui/ids.h"
#include "ui/patch_dialog.h"
#include "ui/ui_state.h"

namespace {

using InitCommonControlsExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

// The template names "msctls_progress32"; its class must exist before the dialog is made. The
// common controls are no KnownDLL, so they come by full path, never from the program's folder.
void RegisterProgressClass() {
  HMODULE controls_dll = LoadSystemDll(L"comctl32.dll");
  if (controls_dll == nullptr) return;
  auto init = ExportOf<InitCommonControlsExFn>(controls_dll, "InitCommonControlsEx");
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  if (init != nullptr) init(&controls);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  RestrictDllSearch();  // before anything can load a DLL by name
  LogOpen("update.log");
  app_instance = instance;
  RegisterProgressClass();
  DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PATCH), GetDesktopWindow(), PatchDlgProc, 0);
  return 0;  // whatever happened: there is no other outcome to report
}
