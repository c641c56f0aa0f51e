// Drives a running installer from another process as a user would: finds its dialog, message
// boxes and folder browser, types into the path box, clicks, reads texts back. Windows only.
//
// Clicks are posted, never sent: a sent click would not return while the box it opens is up.
// Texts are the ANSI (code page 936) bytes the windows hold.
#pragma once

#include <windows.h>

#include <string>

struct InstallerProcess {
  PROCESS_INFORMATION info{};  // handles closed by EndInstaller
};

// Starts `exe` with `work_dir` as its current directory, so its update.log lands there.
bool StartInstaller(const std::string& exe, const std::string& work_dir, InstallerProcess* process);

// Waits for the process to end and takes its exit code. False on timeout.
bool WaitForExit(const InstallerProcess& process, DWORD timeout_ms, DWORD* exit_code);

// Ends the process if it still runs, and closes its handles.
void EndInstaller(InstallerProcess* process);

// The patch dialog: the process's "#32770" top-level window with a path box.
HWND FindPatchDialog(const InstallerProcess& process);
HWND WaitForPatchDialog(const InstallerProcess& process, DWORD timeout_ms);

// A message box owned by `owner`: a "#32770" window with the static text 0xFFFF.
HWND FindMessageBox(const InstallerProcess& process, HWND owner);
HWND WaitForMessageBox(const InstallerProcess& process, HWND owner, DWORD timeout_ms);

// The folder browser owned by `owner`: a "#32770" window with a tree view.
HWND WaitForFolderBrowser(const InstallerProcess& process, HWND owner, DWORD timeout_ms);

// The text of a window of the installer: WM_GETTEXT, which reaches across processes.
std::string ControlText(HWND window);
// The caption of a top-level window.
std::string CaptionText(HWND window);
// The message of a box found by FindMessageBox.
std::string MessageBoxText(HWND box);

// Replaces the text of a control, as typing a whole new text would.
void TypeText(HWND control, const std::string& text);

// Presses a button: BM_CLICK, posted.
void Click(HWND button);

// Dismisses a message box or a dialog with its OK or Cancel command, posted.
void Dismiss(HWND window, int command);

// PBM_GETPOS of a progress bar; -1 when it does not answer.
int ProgressPosition(HWND bar);

// Polls `done` every 20 ms until it holds or `timeout_ms` has passed.
template <typename Predicate>
bool WaitUntil(Predicate done, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start >= timeout_ms) return false;
    Sleep(20);
  }
}
