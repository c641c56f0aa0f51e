// Resource ids, control ids and the worker's message numbers, shared by the dialog code and
// res/installer.rc (so plain #defines the resource compiler can read).
#pragma once

#define IDD_PATCH 101  // dialog template
#define IDI_PATCH 103  // icon group

#define IDS_DEFAULT_DIR 0  // default game directory
#define IDS_GAME_ID 1      // game identifier, compared with [Setting] Game of update.ini

// IDOK (1) is Install and IDCANCEL (2) is Close.
#define IDC_PATH 1001      // path box
#define IDC_BROWSE 1002    // choose-path button
#define IDC_PROGRESS 1003  // progress bar
#define IDC_HINT 1004      // hint line

// From the worker thread to the dialog.
#define WM_PATCH_ERROR (WM_USER + 1001)     // wParam: CP936 text owned by the worker; sent
#define WM_PATCH_DONE (WM_USER + 1002)      // posted
#define WM_PATCH_PROGRESS (WM_USER + 1003)  // lParam: position 0..100; sent
