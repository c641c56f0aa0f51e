// selfpatch-demo-pilot INSTALLER GAME_DIR RUN_DIR [--auto]: runs the installer for the demo
// with RUN_DIR as its current directory and the demo game directory typed into the path box.
// With --auto it also clicks Install and dismisses the outcome box; without, the user does.
//
// It talks to scripts/demo through files in RUN_DIR: it writes "ready" once the dialog shows
// the path, "outcome.txt" (the box's caption and text in UTF-8) once a box is up, and
// "exit-code" at the end; with --auto it waits for "go" before clicking Install and for
// "go-on" before dismissing the box, so the script can take its screenshots.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tests/support/pilot.h"
#include "ui/ids.h"

namespace {

constexpr DWORD kStartTimeoutMs = 60000;
constexpr DWORD kSignalTimeoutMs = 60000;

std::string run_dir;

std::string InRunDir(const char* name) { return run_dir + "\\" + name; }

void WriteSignal(const char* name, const std::string& content) {
  FILE* file = std::fopen(InRunDir(name).c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
}

bool WaitForSignal(const char* name) {
  const std::string path = InRunDir(name);
  return WaitUntil([&] { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }, kSignalTimeoutMs);
}

std::string FullPath(const char* path) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  return length > 0 && length < sizeof full ? full : path;
}

int Fail(InstallerProcess* installer, const char* what) {
  std::fprintf(stderr, "selfpatch-demo-pilot: %s\n", what);
  EndInstaller(installer);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (argc == 5 && std::strcmp(argv[4], "--auto") != 0) || argc > 5) {
    std::fprintf(stderr, "usage: selfpatch-demo-pilot INSTALLER GAME_DIR RUN_DIR [--auto]\n");
    return 2;
  }
  const bool automatic = argc == 5;
  run_dir = FullPath(argv[3]);

  InstallerProcess installer;
  if (!StartInstaller(FullPath(argv[1]), run_dir, &installer)) return Fail(&installer, "cannot start the installer");
  HWND dialog = WaitForPatchDialog(installer, kStartTimeoutMs);
  if (dialog == nullptr) return Fail(&installer, "the dialog did not show");
  TypeText(GetDlgItem(dialog, IDC_PATH), FullPath(argv[2]));
  WriteSignal("ready", "");

  if (automatic) {
    if (!WaitForSignal("go")) return Fail(&installer, "no signal to install");
    Click(GetDlgItem(dialog, IDOK));
  }

  // Every box the dialog shows is recorded; the last one is the outcome.
  HWND seen = nullptr;
  DWORD exit_code = 0;
  while (!WaitForExit(installer, 50, &exit_code)) {
    HWND box = FindMessageBox(installer, dialog);
    if (box == nullptr || box == seen) continue;
    seen = box;
    WriteSignal("outcome.txt", PlatformCp936ToUtf8(CaptionText(box).c_str()) + "\n" +
                                   PlatformCp936ToUtf8(MessageBoxText(box).c_str()) + "\n");
    if (automatic) {
      if (!WaitForSignal("go-on")) return Fail(&installer, "no signal to dismiss the box");
      Dismiss(box, IDOK);
    }
  }
  WriteSignal("exit-code", std::to_string(exit_code) + "\n");
  EndInstaller(&installer);
  return 0;
}
