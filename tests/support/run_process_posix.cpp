// RunProcess on Linux: fork and exec, output to files, or stdout to a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

// Reads what the terminal holds now, waiting at most `wait_ms` for it.
void DrainTerminal(int master, int wait_ms, std::string* out) {
  pollfd fd{master, POLLIN, 0};
  if (::poll(&fd, 1, wait_ms) <= 0 || (fd.revents & POLLIN) == 0) {
    if (wait_ms > 0) ::usleep(static_cast<useconds_t>(wait_ms) * 1000);  // hung up: no busy loop
    return;
  }
  char chunk[4096];
  ssize_t n = ::read(master, chunk, sizeof chunk);
  if (n > 0) out->append(chunk, static_cast<size_t>(n));
}

void StripCarriageReturnsBeforeNewlines(std::string* text) {
  std::string out;
  for (size_t i = 0; i < text->size(); ++i)
    if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n')) out += (*text)[i];
  *text = out;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& args, const ProcessOptions& options) {
  ProcessResult result;
  TempDir capture;
  const std::string out_path = capture.native() + "/stdout";
  const std::string err_path = capture.native() + "/stderr";

  int master = -1;
  std::string terminal;
  if (options.stdout_terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return result;
    terminal = ::ptsname(master);
  }

  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    int in = ::open("/dev/null", O_RDONLY);
    int out = master >= 0 ? ::open(terminal.c_str(), O_RDWR | O_NOCTTY)
                          : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  int status = 0;
  std::string terminal_out;
  for (;;) {
    if (master >= 0) DrainTerminal(master, 20, &terminal_out);
    pid_t done = ::waitpid(pid, &status, master >= 0 ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0) return result;
  }
  if (master >= 0) {
    DrainTerminal(master, 0, &terminal_out);
    ::close(master);
    StripCarriageReturnsBeforeNewlines(&terminal_out);  // the terminal turned "\n" into "\r\n"
  }

  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = master >= 0 ? terminal_out : capture.Read("stdout");
  result.err = capture.Read("stderr");
  return result;
}
