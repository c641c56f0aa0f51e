// The installer's remote control.
#include "tests/support/pilot.h"

#include <commctrl.h>

#include <vector>

#include "ui/ids.h"

namespace {

// Finds the installer's windows from outside by listing the visible dialogs of its process and
// telling them apart by owner and by the controls they contain. The waiting functions repeat such
// a search until a window turns up or time runs out. Texts are read and set by messages with a
// time limit, so an installer that hangs cannot hang the test, while clicks and commands are
// posted without waiting. A process that was started has to be handed to EndInstaller, which
// releases its handles.
constexpr DWORD kAnswerTimeoutMs = 5000;  // for a message sent to the installer
constexpr int kMessageTextId = 0xFFFF;    // the message box's static text

// The comparison ignores case, as window class names do. A window that no longer exists gives no
// name and so does not match.
bool HasClass(HWND window, const char* name) {
  char buffer[64];
  return GetClassNameA(window, buffer, sizeof buffer) > 0 && lstrcmpiA(buffer, name) == 0;
}

// Looks at direct children only, not at windows nested deeper.
bool HasChildOfClass(HWND parent, const char* name) {
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    if (HasClass(child, name)) return true;
  return false;
}

struct DialogSearch {
  DWORD pid;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectDialog(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<DialogSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // The class "#32770" is shared by every standard dialog on the desktop, so the process id is
  // what limits the result to this installer. A dialog that exists but is not shown yet is left
  // out, and a waiting caller finds it at a later poll.
  if (pid == search->pid && HasClass(window, "#32770") && IsWindowVisible(window)) search->found.push_back(window);
  // TRUE keeps the enumeration going; FALSE would end it at the first match.
  return TRUE;
}

// The visible dialog windows of the process, its own and those of the system it shows.
std::vector<HWND> DialogsOf(const InstallerProcess& process) {
  DialogSearch search{process.info.dwProcessId, {}};
  EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The first visible dialog owned by `owner` that passes `is_kind`. The owner matters because a box
// opened over another dialog belongs to that one, not to the patch dialog.
HWND FindOwned(const InstallerProcess& process, HWND owner, bool (*is_kind)(HWND)) {
  for (HWND window : DialogsOf(process))
    if (GetWindow(window, GW_OWNER) == owner && is_kind(window)) return window;
  return nullptr;
}

bool IsMessageBox(HWND window) { return GetDlgItem(window, kMessageTextId) != nullptr; }
bool IsFolderBrowser(HWND window) { return HasChildOfClass(window, WC_TREEVIEWA); }

}  // namespace

bool StartInstaller(const std::string& exe, const std::string& work_dir, InstallerProcess* process) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // The quotes keep a path with spaces as one argument. The string is a local copy because
  // CreateProcess takes a writable command line.
  std::string command_line = "\"" + exe + "\"";
  return CreateProcessA(exe.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, work_dir.c_str(), &startup,
                        &process->info) != 0;
}

// `exit_code` is left untouched when the wait times out, so it is to be read only after true.
bool WaitForExit(const InstallerProcess& process, DWORD timeout_ms, DWORD* exit_code) {
  if (WaitForSingleObject(process.info.hProcess, timeout_ms) != WAIT_OBJECT_0) return false;
  return GetExitCodeProcess(process.info.hProcess, exit_code) != 0;
}

void EndInstaller(InstallerProcess* process) {
  // Nothing was started, or the process has been ended before: the handles are cleared below, so a
  // second call does nothing.
  if (process->info.hProcess == nullptr) return;
  if (WaitForSingleObject(process->info.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process->info.hProcess, 1);
    // Termination is asynchronous; the wait gives the process time to be gone, and its files
    // released, before the test goes on.
    WaitForSingleObject(process->info.hProcess, kAnswerTimeoutMs);
  }
  CloseHandle(process->info.hThread);
  CloseHandle(process->info.hProcess);
  process->info = PROCESS_INFORMATION{};
}

HWND FindPatchDialog(const InstallerProcess& process) {
  // Both controls are required, so a message box or folder browser of the same process is not
  // taken for the patch dialog.
  for (HWND window : DialogsOf(process))
    if (GetDlgItem(window, IDC_PATH) != nullptr && GetDlgItem(window, IDC_PROGRESS) != nullptr) return window;
  return nullptr;
}

HWND WaitForPatchDialog(const InstallerProcess& process, DWORD timeout_ms) {
  HWND found = nullptr;
  // The search stores its result in `found` at each poll, so after a timeout it holds the null of
  // the last one. Even with a timeout of 0 one search is made.
  WaitUntil([&] { return (found = FindPatchDialog(process)) != nullptr; }, timeout_ms);
  return found;
}

HWND FindMessageBox(const InstallerProcess& process, HWND owner) { return FindOwned(process, owner, IsMessageBox); }

HWND WaitForMessageBox(const InstallerProcess& process, HWND owner, DWORD timeout_ms) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindMessageBox(process, owner)) != nullptr; }, timeout_ms);
  return found;
}

HWND WaitForFolderBrowser(const InstallerProcess& process, HWND owner, DWORD timeout_ms) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindOwned(process, owner, IsFolderBrowser)) != nullptr; }, timeout_ms);
  return found;
}

std::string ControlText(HWND window) {
  char buffer[4096] = "";
  DWORD_PTR ignored;
  // A failed or timed-out call returns a text of its own, so that a test can tell silence from an
  // empty control.
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL,
                           kAnswerTimeoutMs, &ignored))
    return "<no answer>";
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

std::string CaptionText(HWND window) {
  char buffer[1024] = "";
  // For a window of another process GetWindowText returns the stored caption without sending it a
  // message, so it does not wait for the installer.
  int length = GetWindowTextA(window, buffer, sizeof buffer);
  return std::string(buffer, length > 0 ? length : 0);
}

std::string MessageBoxText(HWND box) { return ControlText(GetDlgItem(box, kMessageTextId)); }

void TypeText(HWND control, const std::string& text) {
  DWORD_PTR ignored;
  SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL, kAnswerTimeoutMs,
                      &ignored);
}

void Click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

// The command arrives as if the button with this id had been clicked, only without a control
// handle; the button itself need not be found.
void Dismiss(HWND window, int command) { PostMessageA(window, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0); }

int ProgressPosition(HWND bar) {
  DWORD_PTR position = 0;
  // -1 cannot be mistaken for a position, as 0 is a valid one.
  if (!SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs, &position)) return -1;
  return static_cast<int>(position);
}
