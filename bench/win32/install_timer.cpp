// install_timer INSTALLER GAME_DIR: runs INSTALLER in the current directory as a user would
// (GAME_DIR typed into the path box, Install pressed) and prints the seconds from the press to
// the box that tells the result. The box is dismissed and the installer must then end with exit
// code 0, as it does after a successful run; exit status 1 otherwise (no dialog, no box within
// 10 minutes, or the installer still up), 64 on a usage error.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/support/pilot.h"
#include "ui/ids.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: install_timer INSTALLER GAME_DIR\n");
    return 64;
  }
  char work[MAX_PATH];
  if (GetCurrentDirectoryA(sizeof work, work) == 0) return 1;
  InstallerProcess process;
  if (!StartInstaller(argv[1], work, &process)) {
    std::fprintf(stderr, "install_timer: cannot start %s\n", argv[1]);
    return 1;
  }
  int status = 1;
  const HWND dialog = WaitForPatchDialog(process, 60000);
  if (dialog != nullptr) {
    TypeText(GetDlgItem(dialog, IDC_PATH), argv[2]);
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    Click(GetDlgItem(dialog, IDOK));
    // Polled every millisecond: the result box is looked for far more often than the 20 ms of
    // WaitForMessageBox, and the poll takes next to no processor time from the installer.
    HWND box = nullptr;
    for (int i = 0; i < 600000 && box == nullptr; ++i) {
      box = FindMessageBox(process, dialog);
      if (box == nullptr) Sleep(1);
    }
    QueryPerformanceCounter(&now);
    if (box != nullptr) {
      std::printf("%.4f\n",
                  static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
      Dismiss(box, IDOK);
      DWORD code = 1;
      if (WaitForExit(process, 30000, &code) && code == 0) status = 0;
    }
  }
  if (status != 0) std::fprintf(stderr, "install_timer: the run of %s did not end in success\n", argv[1]);
  EndInstaller(&process);
  return status;
}
