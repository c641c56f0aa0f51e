// The file-system calls of the package build: folder listings, reading files, writing the
// package beside its final name. One implementation per target: build_fs_posix.cpp or
// build_fs_win32.cpp.
//
// Paths are UTF-8 everywhere in the build (the Windows layer converts them to UTF-16 at the
// call, with the long-path prefix, so tree paths are not bound by MAX_PATH).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class NodeKind { kFile, kFolder, kSymlink, kOther };

// What a listing or a stat tells of one node. `stamp` changes whenever the file is written
// (modification time in nanoseconds where the system has it), so a file that changes while
// the build reads it twice is caught.
struct NodeInfo {
  std::string name;  // the last component, UTF-8 (Linux: the bytes as they are)
  NodeKind kind = NodeKind::kOther;
  uint64_t size = 0;
  int64_t stamp = 0;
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

// UTF-8 text to code page 936. False when some character has no form there (or the text is
// not valid UTF-8).
bool Utf8ToCp936(const std::string& utf8, std::string* cp936);

// Code page 936 text (a path handed to the engine's profile reader) for `utf8_path`: on
// Windows the ANSI form the engine's calls take, on Linux the code page 936 bytes that the
// engine's platform layer maps back. False when there is none.
bool EnginePathOf(const std::string& utf8_path, std::string* engine_path);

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
  // Flushes, closes and renames into place. False (and the temporary file removed) on failure.
  bool Commit();
  void Discard();
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& step, const std::string& path);

  intptr_t handle_ = -1;
  bool unnamed_ = false;  // O_TMPFILE: no name until Commit
  std::string final_path_;
  std::string temp_path_;
  std::string error_;
};
