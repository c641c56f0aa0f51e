// RunProcess on Linux: fork and exec, output to files, or stdout and stderr each to a
// pseudo-terminal of its own.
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

// A pseudo-terminal the child writes one stream to, and what the parent has read from it.
struct Terminal {
  int master = -1;
  std::string name;  // the child's side
  std::string text;

  // The terminal must be granted and unlocked before the child can open its side, so the name is
  // asked for last. O_NOCTTY keeps the new terminal from becoming the test program's controlling
  // terminal.
  bool Open() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
    // ptsname returns a static buffer that the next call overwrites, so the name is copied before
    // a second Terminal opens.
    name = ::ptsname(master);
    return true;
  }
};

// Reads what the terminals hold now, waiting at most `wait_ms` for it.
void DrainTerminals(Terminal* terminals[2], int wait_ms) {
  pollfd fds[2];
  nfds_t n = 0;
  // The entries are packed: with only stderr on a terminal, terminals[1] sits in fds[0]. The
  // reading loop below advances k in the same way, so both loops must skip the same null slots.
  for (int i = 0; i < 2; ++i)
    if (terminals[i] != nullptr) fds[n++] = {terminals[i]->master, POLLIN, 0};
  if (n == 0) return;
  if (::poll(fds, n, wait_ms) <= 0) return;
  bool read_any = false;
  for (nfds_t k = 0, i = 0; i < 2; ++i) {
    if (terminals[i] == nullptr) continue;
    const pollfd& fd = fds[k++];
    // Once no process holds the child's side open, poll reports a hang-up at once, without POLLIN
    // when nothing is left to read.
    if ((fd.revents & POLLIN) == 0) continue;
    char chunk[4096];
    ssize_t got = ::read(fd.fd, chunk, sizeof chunk);
    if (got > 0) {
      terminals[i]->text.append(chunk, static_cast<size_t>(got));
      read_any = true;
    }
  }
  if (!read_any && wait_ms > 0) ::usleep(static_cast<useconds_t>(wait_ms) * 1000);  // hung up: no busy loop
}

// "a\r\nb" becomes "a\nb"; a '\r' with anything else after it, or at the very end, stays.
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

  Terminal out_terminal, err_terminal;
  Terminal* terminals[2] = {options.stdout_terminal ? &out_terminal : nullptr,
                            options.stderr_terminal ? &err_terminal : nullptr};
  for (Terminal* t : terminals)
    if (t != nullptr && !t->Open()) return result;

  // The pointers lead into the strings of args, which outlive the exec. execv needs the closing
  // null, and it searches no PATH, so args[0] has to be a path.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    // The directory changes before the exec, so a relative args[0] is resolved against
    // options.cwd. Status 126 means the child's setup failed, 127 that the exec did.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    int in = ::open("/dev/null", O_RDONLY);
    int out = terminals[0] ? ::open(out_terminal.name.c_str(), O_RDWR | O_NOCTTY)
                           : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = terminals[1] ? ::open(err_terminal.name.c_str(), O_RDWR | O_NOCTTY)
                           : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  const bool any_terminal = terminals[0] != nullptr || terminals[1] != nullptr;
  int status = 0;
  for (;;) {
    DrainTerminals(terminals, 20);
    // With a terminal the wait must not block: a child that fills the terminal's buffer stops in
    // its write until the parent reads, and would never exit. With files only, DrainTerminals
    // returns at once and waitpid blocks until the child ends.
    pid_t done = ::waitpid(pid, &status, any_terminal ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0) return result;
  }
  for (Terminal* t : terminals) {
    if (t == nullptr) continue;
    // Output written just before the exit may still be in the terminal. Starting at size + 1
    // forces at least one drain; the loop ends when a drain adds nothing.
    for (size_t before = t->text.size() + 1; before != t->text.size();) {
      before = t->text.size();
      Terminal* one[2] = {t, nullptr};
      DrainTerminals(one, 0);
    }
    ::close(t->master);
    StripCarriageReturnsBeforeNewlines(&t->text);  // the terminal turned "\n" into "\r\n"
  }

  // A child ended by a signal gets the shell's form of status: signal 11 gives 139.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = terminals[0] ? out_terminal.text : capture.Read("stdout");
  result.err = terminals[1] ? err_terminal.text : capture.Read("stderr");
  return result;
}
