/* dialog_timer ROUNDS PROGRAM...: the time from launching each PROGRAM to its first visible
 * top-level window, ROUNDS times, the programs in turn. Each program is closed with WM_CLOSE
 * once its window shows (ended by force if it does not go within 10 s). Prints one line per
 * launch: "<index> <seconds>". Exit status 1 when a window never appears within 30 s. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

struct Search {
  DWORD pid;
  HWND found;
};

static BOOL CALLBACK Visit(HWND window, LPARAM arg) {
  struct Search* s = (struct Search*)arg;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == s->pid && IsWindowVisible(window)) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

/* Seconds from the launch of `program` to its first visible window; negative on failure. */
static double Launch(const char* program) {
  char command[MAX_PATH + 2];
  snprintf(command, sizeof command, "\"%s\"", program);
  STARTUPINFOA si;
  PROCESS_INFORMATION pi;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return -1;
  struct Search s = {pi.dwProcessId, NULL};
  double seconds = -1;
  for (;;) {
    EnumWindows(Visit, (LPARAM)&s);
    QueryPerformanceCounter(&now);
    double elapsed = (double)(now.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
    if (s.found != NULL) {
      seconds = elapsed;
      break;
    }
    if (elapsed > 30 || WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;
    Sleep(1);
  }
  if (s.found != NULL) PostMessageA(s.found, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return seconds;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: dialog_timer ROUNDS PROGRAM...\n");
    return 64;
  }
  int rounds = atoi(argv[1]);
  for (int r = 0; r < rounds; ++r) {
    for (int i = 2; i < argc; ++i) {
      double seconds = Launch(argv[i]);
      if (seconds < 0) {
        fprintf(stderr, "dialog_timer: no window from %s\n", argv[i]);
        return 1;
      }
      printf("%d %.6f\n", i - 2, seconds);
      fflush(stdout);
    }
  }
  return 0;
}
