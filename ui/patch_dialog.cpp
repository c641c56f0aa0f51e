// The patch dialog: initialisation, Install, Browse, Close and the worker's notifications.
#include "ui/patch_dialog.h"

#include <commctrl.h>
#include <objbase.h>
#include <process.h>
#include <shlobj.h>

#include "engine/apply_package.h"
#include "engine/dir_check.h"
#include "engine/game_dir.h"
#include "engine/texts.h"
#include "ui/ids.h"
#include "ui/ui_state.h"

namespace {

void SetItemText(HWND dialog, int id, const char* text) { SetWindowTextA(GetDlgItem(dialog, id), text); }

// The three buttons; the path box stays enabled throughout.
void EnableButtons(HWND dialog, BOOL enable) {
  EnableWindow(GetDlgItem(dialog, IDC_BROWSE), enable);
  EnableWindow(GetDlgItem(dialog, IDOK), enable);
  EnableWindow(GetDlgItem(dialog, IDCANCEL), enable);
}

void Initialise(HWND dialog) {
  // The template's texts are always replaced; its Install button reads "安裝" until here.
  SetItemText(dialog, IDC_HINT, kTextHint);
  SetItemText(dialog, IDC_BROWSE, kTextChoosePath);
  SetItemText(dialog, IDOK, kTextInstall);
  SetItemText(dialog, IDCANCEL, kTextClose);
  SetWindowTextA(dialog, kTextTitle);

  char path[kPathSize] = "";
  LoadStringA(app_instance, IDS_DEFAULT_DIR, path, sizeof path);
  SetItemText(dialog, IDC_PATH, path);

  SendMessageA(GetDlgItem(dialog, IDC_PROGRESS), PBM_SETRANGE32, 0, 100);

  HICON icon = LoadIconA(app_instance, MAKEINTRESOURCEA(IDI_PATCH));
  SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

  dialog_window = dialog;
}

// Returns FALSE only when the worker could not be started.
BOOL Install(HWND dialog) {
  // Taken as typed, at every click, also when the directory is then rejected.
  GetWindowTextA(GetDlgItem(dialog, IDC_PATH), game_dir, kPathSize);
  char game_id[kGameIdSize] = "";
  LoadStringA(app_instance, IDS_GAME_ID, game_id, sizeof game_id);
  if (!IsGameDirectory(game_dir, game_id)) {
    MessageBoxA(dialog, kTextNotGameDir, kTextErrorCaption, MB_OK);
    return TRUE;
  }

  busy = 1;
  EnableButtons(dialog, FALSE);
  stop_flag = 0;
  unsigned thread_id;
  uintptr_t thread = _beginthreadex(nullptr, 0, PatchWorker, &stop_flag, 0, &thread_id);
  if (thread == 0) {
    // No worker means no outcome will ever arrive: back to a usable dialog, and say why.
    busy = 0;
    EnableButtons(dialog, TRUE);
    MessageBoxA(dialog, kTextNoWorker, kTextErrorCaption, MB_OK);
    return FALSE;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));  // the worker runs on; it is never waited for
  return TRUE;
}

// The classic folder browser, rooted at the desktop. Only the path box changes.
void Browse(HWND dialog) {
  char path[kPathSize] = "";
  BROWSEINFOA info = {};
  info.hwndOwner = dialog;
  info.pidlRoot = nullptr;
  info.pszDisplayName = path;
  info.lpszTitle = kTextBrowseTitle;
  info.ulFlags = 0;
  info.lpfn = nullptr;
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  if (item == nullptr) return;  // cancelled
  SHGetPathFromIDListA(item, path);
  CoTaskMemFree(item);
  SetItemText(dialog, IDC_PATH, path);
}

// The one outcome box of a run, then the dialog ends (`busy` is cleared first so it may).
void Finish(HWND dialog, const char* text, const char* caption) {
  busy = 0;
  MessageBoxA(dialog, text, caption, MB_OK);
  SendMessageA(dialog, WM_CLOSE, 0, 0);
}

INT_PTR Command(HWND dialog, WPARAM wparam) {
  if (HIWORD(wparam) != 0) return FALSE;
  switch (LOWORD(wparam)) {
    case IDOK:
      return Install(dialog);
    case IDCANCEL:
      PostMessageA(dialog, WM_CLOSE, 0, 0);
      return TRUE;
    case IDC_BROWSE:
      Browse(dialog);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

INT_PTR CALLBACK PatchDlgProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      Initialise(window);
      return TRUE;  // focus to the first tab stop, Install
    case WM_COMMAND:
      return Command(window, wparam);
    case WM_CLOSE:
      if (!busy) EndDialog(window, 0);  // the only place the dialog ends
      return TRUE;
    case WM_PATCH_ERROR:
      Finish(window, reinterpret_cast<const char*>(wparam), kTextErrorCaption);
      return TRUE;
    case WM_PATCH_DONE:
      Finish(window, kTextSuccess, kTextSuccessCaption);
      return TRUE;
    case WM_PATCH_PROGRESS:
      SendMessageA(GetDlgItem(window, IDC_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(lparam), 0);
      return TRUE;
    default:
      return FALSE;
  }
}
