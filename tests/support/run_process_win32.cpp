// RunProcess on Windows (and under Wine): CreateProcess, output to inherited file handles.
#include <windows.h>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

// Far longer than any test's child runs, even under Wine on a loaded machine.
constexpr DWORD kChildLimitMs = 10 * 60 * 1000;

// A path from the build system is a host path under Wine; Wine's drive Z: is the host's root.
std::string ProgramPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string mapped = "Z:" + path;
  for (char& c : mapped)
    if (c == '/') c = '\\';
  return mapped;
}

// One argument as the runtime's command-line parser splits it back.
std::string Quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& args, const ProcessOptions& options) {
  ProcessResult result;
  if (options.stdout_terminal) return result;  // no pseudo-terminal here
  TempDir capture;
  HANDLE in = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = Inheritable(capture.native() + "\\stdout", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = Inheritable(capture.native() + "\\stderr", GENERIC_WRITE, CREATE_ALWAYS);

  const std::string program = ProgramPath(args[0]);
  std::string command_line = Quote(program);
  for (size_t i = 1; i < args.size(); ++i) command_line += " " + Quote(args[i]);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessA(program.c_str(), &command_line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                options.cwd.empty() ? nullptr : options.cwd.c_str(), &startup, &process);
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) return result;

  // A child that hangs is ended rather than waited on for ever: the test then fails on its
  // status instead of holding the whole run.
  const bool ended = WaitForSingleObject(process.hProcess, kChildLimitMs) == WAIT_OBJECT_0;
  if (!ended) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 10000);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.status = ended ? static_cast<int>(code) : -1;
  // The child's runtime writes "\n" as "\r\n" in its text-mode streams.
  result.out = WithoutCarriageReturns(capture.Read("stdout"));
  result.err = WithoutCarriageReturns(capture.Read("stderr"));
  return result;
}
