// Runs a program as a child process, with its output collected, the way a shell runs it.
// One implementation per target: run_process_posix.cpp or run_process_win32.cpp. Test support
// only: no command of the toolkit starts a process, so none of this is in its seam (tools/os).
#pragma once

#include <string>
#include <vector>

struct ProcessOptions {
  std::string cwd;               // the child's working directory; empty: the test's own
  bool stdout_terminal = false;  // stdout a terminal (a pseudo-terminal); Linux only
  bool stderr_terminal = false;  // stderr a terminal of its own; Linux only
};

struct ProcessResult {
  int status = -1;  // exit status; 128 + signal when killed; -1 when it could not be started (on
                    // Windows also when it was ended after running ten minutes)
  std::string out;  // stdout, line ends as "\n"
  std::string err;  // stderr, line ends as "\n"
};

// `args[0]` is the program's path as the build system gives it. stdin is empty.
ProcessResult RunProcess(const std::vector<std::string>& args, const ProcessOptions& options);
