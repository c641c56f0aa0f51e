// The common steps and expectations of the scenarios.
#include "tests/e2e/installer/session.h"

#include "tests/e2e/installer/checks.h"
#include "ui/ids.h"

namespace {

constexpr DWORD kDialogTimeoutMs = 60000;  // a cold Wine start under a loaded machine
constexpr DWORD kBoxTimeoutMs = 20000;
constexpr DWORD kExitTimeoutMs = 20000;

}  // namespace

Session::Session(const Context& context, const std::string& installer) {
  auto exe = context.installers.find(installer);
  // An unknown name or a failed start returns before the wait for the dialog, so a scenario has to
  // test started() before using the controls.
  if (!Check(exe != context.installers.end(), "installer \"" + installer + "\" given")) return;
  if (!Check(StartInstaller(exe->second, context.work, &process_), "installer started")) return;
  dialog_ = WaitForPatchDialog(process_, kDialogTimeoutMs);
  Check(dialog_ != nullptr, "dialog shown");
}

// Runs on every return from a scenario, including the early ones after a failed check.
Session::~Session() { EndInstaller(&process_); }

void Session::TypePath(const std::string& text) const { TypeText(item(IDC_PATH), text); }

void Session::Press(int id) const { Click(item(id)); }

// Returns null only when no box appeared in time. A wrong caption or text is recorded as a failed
// check, but the box is still returned so that the caller can dismiss it and go on.
HWND Session::ExpectBox(const std::string& text, const std::string& caption, const std::string& what,
                        DWORD timeout_ms) const {
  HWND box = WaitForMessageBox(process_, dialog_, timeout_ms);
  if (!Check(box != nullptr, what + ": a box is shown")) return nullptr;
  CheckText(CaptionText(box), caption, what + ": caption");
  CheckText(MessageBoxText(box), text, what + ": text");
  return box;
}

bool Session::DismissBox(HWND box) const {
  // Null is accepted so that the result of ExpectBox can be passed straight in; the missing box
  // has already been recorded there.
  if (box == nullptr) return false;
  Dismiss(box, IDOK);
  return Check(WaitUntil([&] { return !IsWindow(box); }, kBoxTimeoutMs), "box dismissed");
}

void Session::ExpectEnd(HWND box) const {
  // Without a dismissed box there is no point in waiting for the exit, so the checks on it are
  // skipped.
  if (DismissBox(box)) ExpectEndWithoutBox();
}

void Session::ExpectEndWithoutBox() const {
  DWORD exit_code = 1;
  HWND late_box = nullptr;
  bool ended = WaitUntil(
      [&] {
        // Keeps the first box seen, so one that disappears before the process ends still fails the
        // check below. The zero timeout on the next line makes each wait a mere poll.
        if (late_box == nullptr) late_box = FindMessageBox(process_, dialog_);
        return WaitForSingleObject(process_.info.hProcess, 0) == WAIT_OBJECT_0;
      },
      kExitTimeoutMs);
  Check(late_box == nullptr, "no further box");
  // The exit code is read only after the process has ended; a running one would report
  // STILL_ACTIVE (259).
  if (!Check(ended, "program ended")) return;
  GetExitCodeProcess(process_.info.hProcess, &exit_code);
  Check(exit_code == 0, "exit code 0 (was " + std::to_string(exit_code) + ")");
}

void Session::ExpectIdle(const std::string& path) const {
  Check(IsWindow(dialog_) && FindMessageBox(process_, dialog_) == nullptr, "dialog up, no box");
  Check(IsWindowEnabled(item(IDOK)) && IsWindowEnabled(item(IDCANCEL)) && IsWindowEnabled(item(IDC_BROWSE)),
        "buttons enabled");
  CheckText(ControlText(item(IDC_PATH)), path, "path box keeps its text");
}

void Screenshot(const Context& context, const std::string& name) {
  // Pictures are taken only when this marker file is in the work directory.
  if (GetFileAttributesA((context.work + "\\screenshots-wanted").c_str()) == INVALID_FILE_ATTRIBUTES) return;
  const std::string request = context.work + "\\shot-" + name + ".request";
  const std::string done = context.work + "\\shot-" + name + ".done";
  // CREATE_NEW fails if the request already exists, so a repeated name, such as a second "box" in
  // one scenario, returns at once instead of asking again.
  HANDLE file = CreateFileA(request.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  CloseHandle(file);
  // The box or dialog has been painted by the time the shell's loop looks (every 100 ms).
  for (int waited = 0; waited < 10000; waited += 50) {
    if (GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    Sleep(50);
  }
  // After about ten seconds without the .done file this leaves a note, not a failed check.
  Note("screenshot " + name + " not taken");
}
