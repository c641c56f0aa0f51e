// The toolkit's one seam to the operating system beyond the engine's platform layer: paths and
// folder listings, file reading and mapping, the output writer, argument text and the console.
// One implementation per target, chosen when the build is configured: os_posix.cpp or
// os_win32.cpp; what sits on top of it without knowing the target lives in files of its own
// (output_file.cpp, package_file.cpp).
//
// Contract:
// - Paths of a build are UTF-8 (on Windows converted to UTF-16 at the call, with the long-path
//   prefix, so tree paths are not bound by MAX_PATH). "Native path" means the form the C
//   library's fopen takes: UTF-8 on Linux, the ANSI code page on Windows.
// - Command-line arguments come in as the system hands them: UTF-8 on Linux, the ANSI code page
//   on Windows. Text that the engine takes (paths, identifiers) is code page 936.
// - Results are plain values: false, -1 or null on failure; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Paths and folders.

enum class NodeKind { kFile, kFolder, kSymlink, kOther };

// What a listing or a stat tells of one node. `stamp` changes whenever the file is written
// (modification time in nanoseconds where the system has it), so a file that changes while
// the build reads it twice is caught.
struct NodeInfo {
  std::string name;  // the last component, UTF-8 (Linux: the bytes as they are)
  NodeKind kind = NodeKind::kOther;
  uint64_t size = 0;
  int64_t stamp = 0;
  // A regular file's names (hard links) and the identity they share: two names with the same
  // nonzero `file_id` are one file.
  uint32_t links = 1;
  uint64_t volume = 0;
  uint64_t file_id = 0;
};

// A command-line path (UTF-8 on Linux, the ANSI code page on Windows) as an absolute UTF-8
// path without a trailing separator. False when it has no such form.
bool AbsoluteFromArgument(const std::string& argument, std::string* utf8);

// `dir` joined with `name` by the native separator.
std::string JoinNative(const std::string& dir, const std::string& name);

// True when the absolute `path` lies below the absolute folder `root` (by name: ignoring case
// on Windows, links not resolved).
bool PathIsBelow(const std::string& path, const std::string& root);

// The children of the folder `dir`, in no particular order, without "." and "..". Symbolic
// links are reported as such, never followed. False when `dir` cannot be listed.
bool ListFolder(const std::string& dir, std::vector<NodeInfo>* children);

// The node at `path` itself (links not followed). False when it does not exist.
bool StatNode(const std::string& path, NodeInfo* info);

// Text.
// The toolkit's one UTF-8 to code page 936 conversion; the other direction is the engine's
// PlatformCp936ToUtf8.

// UTF-8 text to code page 936. False when some character has no form there (or the text is
// not valid UTF-8).
bool Utf8ToCp936(const std::string& utf8, std::string* cp936);

// Code page 936 text (a path handed to the engine's profile reader) for `utf8_path`: on
// Windows the ANSI form the engine's calls take, on Linux the code page 936 bytes that the
// engine's platform layer maps back. False when there is none.
bool EnginePathOf(const std::string& utf8_path, std::string* engine_path);

// A command-line argument as code page 936 text, the form the engine takes paths and
// identifiers in. On Linux arguments are UTF-8 and are converted; on Windows they already come
// in the ANSI code page. False when the argument has no code page 936 form.
bool ArgumentToCp936(const std::string& argument, std::string* cp936);

// A command-line argument as UTF-8, for messages: as it is on Linux; converted from the ANSI
// code page on Windows.
std::string ArgumentToUtf8(const std::string& argument);

// Reading files.

// A file opened for reading by offset. Not copyable; closes itself.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False when the file cannot be opened; `info` (optional) receives its size and stamp.
  bool Open(const std::string& path, NodeInfo* info = nullptr);
  // Reads up to `size` bytes at `offset`; fewer only at the end of the file. -1 on error.
  int64_t ReadAt(uint64_t offset, void* buffer, size_t size);
  // Size and stamp of the open file now.
  bool Stat(NodeInfo* info);
  void Close();

 private:
  intptr_t handle_ = -1;
};

// Which file an open stream is, as the system counts files: two streams of the same file (by
// any name or link) have equal identities.
struct FileIdentity {
  bool known = false;
  uint64_t volume = 0;
  uint64_t index = 0;

  bool operator==(const FileIdentity& other) const {
    return known && other.known && volume == other.volume && index == other.index;
  }
};

FileIdentity IdentityOf(FILE* file);

// The size of an open regular file; -1 for anything else (a pipe, a device) or on failure.
// `*directory` is set when the stream is a directory.
int64_t RegularFileSize(FILE* file, bool* directory);

// A read-only view of the first `size` bytes (at least 1) of the open regular `file`, which
// may be closed afterwards; null when the system refuses. `*handle` is what UnmapView needs.
const unsigned char* MapView(FILE* file, uint64_t size, void** handle);
void UnmapView(const unsigned char* view, uint64_t size, void* handle);

// Writing files.

// Removes the temporary file of the OutputFile being written, if any, and makes its writes
// fail; for a signal handler (only calls that are safe there). The process is expected to end.
void RemoveUnfinishedOutput();

// Makes SIGINT and SIGTERM (Ctrl+C and Ctrl+Break on Windows) remove the unfinished output
// before the process ends by the signal, for every command that writes with OutputFile.
void RemoveUnfinishedOutputOnInterrupt();

// The one writer of a command's output file (a package, an installer): written beside
// `final_path` and renamed over it by Commit only when complete, removed by Discard (or the
// destructor) otherwise. On Linux the file has no name while it is written (O_TMPFILE, where
// the file system allows it), so that even SIGKILL leaves nothing; it is linked as
// `final_path` + ".tmp" only for the rename. Elsewhere, and where O_TMPFILE is refused, it is
// written as `final_path` + ".tmp" from the start: the name the next run removes before it
// begins, so that killed runs never leave more than one. The temporary name is known to the
// interrupt clean-up before the file exists and until it is gone.
//
// Every failure leaves error() naming the file and the system's reason, such as
// "cannot write /out/p.bin: No space left on device".
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Create(const std::string& final_path);
  bool Write(const void* data, size_t size);
  // Rewrites bytes already written (the header, once the payload is known).
  bool WriteAt(uint64_t offset, const void* data, size_t size);
  // True when the file holds exactly `size` bytes equal to `data` (read back from the disk's cache).
  bool Holds(const void* data, size_t size);
  // Flushes, closes and renames into place, replacing what `final_path` was. False (and the
  // temporary file removed) on failure.
  bool Commit();
  void Discard();
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& step, const std::string& path);
  // What Holds reads through, per target: the length written so far and the bytes at
  // `offset` (fewer only at the end); -1 on failure, with the reason where Fail finds it.
  int64_t WrittenLength();
  int64_t ReadBackAt(uint64_t offset, void* buffer, size_t size);

  intptr_t handle_ = -1;
  bool unnamed_ = false;  // O_TMPFILE: no name until Commit
  std::string final_path_;
  std::string temp_path_;
  std::string error_;
};

// Console.

// Makes the standard streams safe before anything else runs: a closed pipe shows as a failed
// write instead of ending the process (SIGPIPE ignored), and a standard descriptor that is not
// open gets one on which every write fails, so that no file opened later takes its number and
// receives what is printed.
void PrepareStandardStreams();

// True when standard output is a terminal (then apply prints no progress lines there).
bool StdoutIsTerminal();

// True when standard error is a terminal: then progress is drawn there as a bar.
bool StderrIsTerminal();

// Says whether a line of the terminal on stderr (a progress bar's) is open. While one is, an
// interrupt (SIGINT, SIGTERM; Ctrl+C, Ctrl+Break) ends it with a line break before the process
// ends by the signal, so that the shell's prompt starts on a line of its own. The first call
// installs the handler, which also removes an unfinished output as RemoveUnfinishedOutput does.
void SetTerminalLineOpen(bool open);

// Whether such a line is open now; the interrupt handler reads it (a signal-safe read).
bool TerminalLineOpen();
