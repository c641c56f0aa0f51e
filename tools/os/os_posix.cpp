// The toolkit's operating-system calls on Linux: UTF-8 paths and arguments as they are, pread,
// O_TMPFILE and rename, a private mmap, iconv to code page 936.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/posix_iconv.h"
#include "tools/os/os.h"

namespace {

// Shared by ListFolder, StatNode and InputFile::Stat, so a file's size and stamp can be compared
// whichever of them filled the NodeInfo. The name stays empty because a stat does not hold it; the
// callers put it in.
NodeInfo InfoOf(const struct stat& st) {
  NodeInfo info;
  if (S_ISREG(st.st_mode))
    info.kind = NodeKind::kFile;
  else if (S_ISDIR(st.st_mode))
    info.kind = NodeKind::kFolder;
  else if (S_ISLNK(st.st_mode))
    info.kind = NodeKind::kSymlink;
  else
    info.kind = NodeKind::kOther;
  info.size = static_cast<uint64_t>(st.st_size);
  // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
  info.stamp = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info.links = static_cast<uint32_t>(st.st_nlink);
  info.volume = static_cast<uint64_t>(st.st_dev);
  info.file_id = static_cast<uint64_t>(st.st_ino);
  return info;
}

// With `offset` null the bytes go to the descriptor's own position, which moves on. With an
// offset, pwrite leaves that position alone, so a header can be rewritten between two appending
// writes.
bool WriteAll(int fd, const void* data, size_t size, off_t* offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = offset != nullptr ? ::pwrite(fd, p, size, *offset) : ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure too, otherwise the loop would not end.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    if (offset != nullptr) *offset += n;
  }
  return true;
}

// Up to `size` bytes at `offset`, fewer only at the end of the file; -1 on error.
int64_t ReadAllAt(int fd, uint64_t offset, void* buffer, size_t size) {
  char* p = static_cast<char*>(buffer);
  size_t done = 0;
  // One pread may return less than asked, so only a 0 means the end. For 100 bytes at offset 100
  // of a 130-byte file, the first call gives 30, the second 0, and the result is 30.
  while (done < size) {
    ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// The temporary name of the OutputFile being written, for RemoveUnfinishedOutput. The name
// is set before the file can exist and cleared only once it is gone, so a signal at any
// moment finds it; unlinking a name that is not there yet does no harm.
char unfinished_path[4096];
// Set to 1 only while unfinished_path holds a complete name; the handler tests it before it
// touches the buffer.
volatile sig_atomic_t unfinished = 0;

void SetUnfinished(const std::string& path) {
  // Lowered before the copy and raised after it, so that a signal in between does not unlink a
  // half-written name. An empty path just clears the record.
  unfinished = 0;
  if (path.empty() || path.size() >= sizeof unfinished_path) return;
  std::memcpy(unfinished_path, path.c_str(), path.size() + 1);
  unfinished = 1;
}

void OnInterrupt(int signal_number) {
  if (TerminalLineOpen()) {
    const ssize_t written = ::write(STDERR_FILENO, "\n", 1);
    (void)written;  // nothing more can be done in a handler
  }
  RemoveUnfinishedOutput();
  // With the default action back in place, the raised signal ends the process, and the parent sees
  // a death by signal rather than an ordinary exit.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// "/out/p.bin" gives "/out", "/p.bin" gives "/", and a bare "p.bin" gives ".". The unnamed file
// has to be made in this folder, since a link or a rename cannot cross file systems.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file without a name in `folder`, or -1 where the system or the file system has none.
int OpenUnnamed(const std::string& folder, mode_t mode) {
#ifdef O_TMPFILE
  // O_EXCL must stay out: with O_TMPFILE it would forbid the linkat in Commit. Read access is
  // there for ReadBackAt.
  return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
#else
  (void)folder;
  (void)mode;
  return -1;
#endif
}

}  // namespace

void RemoveUnfinishedOutput() {
  if (unfinished) ::unlink(unfinished_path);
  unfinished = 0;
}

void RemoveUnfinishedOutputOnInterrupt() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

// Works on the text alone: "." and ".." components stay as typed and the path need not exist.
// Trailing slashes go, but "/" itself remains.
bool AbsoluteFromArgument(const std::string& argument, std::string* utf8) {
  if (argument.empty()) return false;
  std::string path = argument;
  if (path[0] != '/') {
    std::vector<char> cwd(4096);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      // ERANGE means that the buffer is too small, so it doubles (4096, 8192 and so on); other
      // errors end the attempt.
      if (errno != ERANGE) return false;
      cwd.resize(cwd.size() * 2);
    }
    path = JoinNative(cwd.data(), path);
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  *utf8 = path;
  return true;
}

std::string JoinNative(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool PathIsBelow(const std::string& path, const std::string& root) {
  // The slash at the end of the prefix keeps siblings apart: "/a/bc" is not below "/a/b", because
  // it does not start with "/a/b/". The root itself is not below itself either.
  const std::string prefix = JoinNative(root, "");
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

bool ListFolder(const std::string& dir, std::vector<NodeInfo>* children) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // From here the stream owns `fd`, and closedir closes it; only when fdopendir fails is it closed
  // by hand.
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return false;
  }
  children->clear();
  bool ok = true;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (e == nullptr) {
      ok = errno == 0;
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // Looked up relative to the open folder, so the result belongs to the folder being listed even
    // if its path is renamed meanwhile. An entry that vanishes after readdir makes the whole
    // listing fail, with the children found so far left in the vector.
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      break;
    }
    NodeInfo info = InfoOf(st);
    info.name = name;
    children->push_back(info);
  }
  ::closedir(d);
  return ok;
}

bool StatNode(const std::string& path, NodeInfo* info) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  // Taken before `*info` is overwritten, as InfoOf replaces the whole struct, name included.
  // Without a slash, npos + 1 is 0 and the whole path is the name.
  std::string name = path.substr(path.find_last_of('/') + 1);
  *info = InfoOf(st);
  info->name = name;
  return true;
}

bool Utf8ToCp936(const std::string& utf8, std::string* cp936) {
  return ConvertText(utf8, "CP936", "UTF-8", 1, Unconvertible::kFail, nullptr, cp936);
}

bool EnginePathOf(const std::string& utf8_path, std::string* engine_path) {
  return Utf8ToCp936(utf8_path, engine_path);
}

bool ArgumentToCp936(const std::string& argument, std::string* cp936) { return Utf8ToCp936(argument, cp936); }

std::string ArgumentToUtf8(const std::string& argument) { return argument; }

FileIdentity IdentityOf(FILE* file) {
  FileIdentity id;
  struct stat st;
  // On failure `known` stays false, and such an identity equals nothing, not even itself.
  if (::fstat(::fileno(file), &st) != 0) return id;
  id.known = true;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  return id;
}

int64_t RegularFileSize(FILE* file, bool* directory) {
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0) return -1;
  *directory = S_ISDIR(st.st_mode);
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

const unsigned char* MapView(FILE* file, uint64_t size, void** handle) {
  *handle = nullptr;
  // A private view: no copy, and pages come in only as the payload is read.
  void* view = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, ::fileno(file), 0);
  // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
  // test for null.
  return view == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(view);
}

void UnmapView(const unsigned char* view, uint64_t size, void* /*handle*/) {
  if (view != nullptr) ::munmap(const_cast<unsigned char*>(view), static_cast<size_t>(size));
}

bool InputFile::Open(const std::string& path, NodeInfo* info) {
  // An object can be opened again; the earlier descriptor would leak without this.
  Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  handle_ = fd;
  if (info != nullptr && !Stat(info)) {
    Close();
    return false;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return true;
}

int64_t InputFile::ReadAt(uint64_t offset, void* buffer, size_t size) {
  return ReadAllAt(static_cast<int>(handle_), offset, buffer, size);
}

bool InputFile::Stat(NodeInfo* info) {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return false;
  // The stat knows no name, so the caller's is carried over the assignment.
  std::string name = info->name;
  *info = InfoOf(st);
  info->name = name;
  return true;
}

void InputFile::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

// Reads errno, so it must follow the failed call before anything else can change it. It returns
// false so that callers can write `call || Fail(...)`.
bool OutputFile::Fail(const std::string& step, const std::string& path) {
  error_ = "cannot " + step + " " + path + ": " + std::strerror(errno);
  return false;
}

bool OutputFile::Create(const std::string& final_path) {
  // Must come before the paths are replaced, because it removes the previous temporary file by its
  // old name.
  Discard();
  final_path_ = final_path;
  temp_path_ = final_path + ".tmp";
  error_.clear();
  // What a killed run left: its name, never written through (a link there is removed, not followed).
  ::unlink(temp_path_.c_str());
  const mode_t mode = 0666;  // less the umask, as for any file the user makes
  int fd = OpenUnnamed(FolderOf(final_path), mode);
  unnamed_ = fd >= 0;
  if (!unnamed_) {
    // Recorded before the open, so that an interrupt right after the file appears still removes
    // it. An unnamed file needs no record until Commit links it.
    SetUnfinished(temp_path_);
    // O_EXCL makes the open fail if the name has come back since the unlink, instead of writing
    // into a file somebody else made.
    fd = ::open(temp_path_.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0) {
      Fail("create", temp_path_);
      SetUnfinished("");
      temp_path_.clear();
      return false;
    }
  }
  handle_ = fd;
  return true;
}

bool OutputFile::Write(const void* data, size_t size) {
  if (handle_ < 0) return false;
  return WriteAll(static_cast<int>(handle_), data, size, nullptr) || Fail("write", final_path_);
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (handle_ < 0) return false;
  off_t at = static_cast<off_t>(offset);
  return WriteAll(static_cast<int>(handle_), data, size, &at) || Fail("write", final_path_);
}

int64_t OutputFile::WrittenLength() {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t OutputFile::ReadBackAt(uint64_t offset, void* buffer, size_t size) {
  return ReadAllAt(static_cast<int>(handle_), offset, buffer, size);
}

// The data is synced before the rename, so `final_path_` does not come to stand for contents that
// never reached the disk. Whatever the outcome, the object ends with no handle and no temporary
// name, ready for another Create.
bool OutputFile::Commit() {
  if (handle_ < 0) return false;
  const int fd = static_cast<int>(handle_);
  bool ok = ::fsync(fd) == 0 || Fail("write", final_path_);
  if (ok && unnamed_) {
    // Linked under the temporary name for the rename, which replaces the final one at once.
    SetUnfinished(temp_path_);
    ::unlink(temp_path_.c_str());
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // AT_SYMLINK_FOLLOW goes through the /proc entry to the open file itself; without it the link
    // would be made to the symbolic link.
    ok = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_path_.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
         Fail("create", temp_path_);
  }
  // close is called even after an earlier failure, but its own error is reported only if none came
  // before, so the first reason survives.
  if (::close(fd) != 0 && ok) ok = Fail("write", final_path_);
  handle_ = -1;
  if (ok && ::rename(temp_path_.c_str(), final_path_.c_str()) != 0)
    ok = Fail("rename " + temp_path_ + " to", final_path_);
  if (!ok) ::unlink(temp_path_.c_str());
  SetUnfinished("");
  temp_path_.clear();
  return ok;
}

void OutputFile::Discard() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  // Worked out before handle_ is reset. After a Commit the handle is already -1, so nothing is
  // unlinked; an unnamed file disappears with its descriptor.
  const bool named = handle_ >= 0 ? !unnamed_ : false;
  handle_ = -1;
  if (named) ::unlink(temp_path_.c_str());
  SetUnfinished("");
  temp_path_.clear();
}

void PrepareStandardStreams() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Opened for reading only: writes fail (EBADF), which the commands then report.
    int placeholder = ::open("/dev/null", O_RDONLY);
    // open returns the lowest free number. As the loop goes upwards, that is normally `fd` itself,
    // which then simply stays open; dup2 serves the case where it is not.
    if (placeholder >= 0 && placeholder != fd) {
      ::dup2(placeholder, fd);
      ::close(placeholder);
    }
  }
}

bool StdoutIsTerminal() { return isatty(fileno(stdout)) != 0; }

bool StderrIsTerminal() { return isatty(fileno(stderr)) != 0; }
