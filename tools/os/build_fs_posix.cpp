// The build's file-system calls on Linux: UTF-8 paths as they are, pread, mkstemp and rename.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/os/build_fs.h"

namespace {

// Lists and stats nodes, converts paths, reads files by offset and writes output files with plain
// POSIX calls. Listings and stats share InfoOf, which leaves the name to its caller. An output
// file goes from Create through Write and WriteAt to Commit, which renames the temporary file over
// the final name; Discard removes it instead. The temporary path is also kept in one static buffer
// for RemoveUnfinishedOutput, so only one OutputFile at a time is covered by it.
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
  return info;
}

// Goes on after short writes and interrupted calls until everything is out. With an offset it uses
// pwrite, which leaves the file position alone, so a later Write still continues where the last
// one ended.
bool WriteAll(int fd, const void* data, size_t size, off_t* offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = offset != nullptr ? ::pwrite(fd, p, size, *offset) : ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    if (offset != nullptr) *offset += n;
  }
  return true;
}

// The temporary file being written, for RemoveUnfinishedOutput.
char unfinished_path[4096];
volatile sig_atomic_t unfinished = 0;

// The flag is down while the path changes, so that a handler does not unlink a half-copied name.
// An empty path, or one that does not fit with its NUL, leaves it down.
void SetUnfinished(const std::string& path) {
  unfinished = 0;
  if (path.empty() || path.size() >= sizeof unfinished_path) return;
  std::memcpy(unfinished_path, path.c_str(), path.size() + 1);
  unfinished = 1;
}

}  // namespace

void RemoveUnfinishedOutput() {
  if (unfinished) ::unlink(unfinished_path);
  unfinished = 0;
}

bool AbsoluteFromArgument(const std::string& argument, std::string* utf8) {
  if (argument.empty()) return false;
  std::string path = argument;
  if (path[0] != '/') {
    std::vector<char> cwd(4096);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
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

// The separator ending the prefix keeps /a/bc from counting as below /a/b; the size test excludes
// the root itself.
bool PathIsBelow(const std::string& path, const std::string& root) {
  const std::string prefix = JoinNative(root, "");
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

bool ListFolder(const std::string& dir, std::vector<NodeInfo>* children) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // On success the DIR owns fd and closedir closes it; only a failed fdopendir leaves that to this
  // function.
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return false;
  }
  children->clear();
  bool ok = true;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart.
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (e == nullptr) {
      ok = errno == 0;
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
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
  // Without a slash, npos + 1 wraps to 0 and the whole path becomes the name.
  std::string name = path.substr(path.find_last_of('/') + 1);
  *info = InfoOf(st);
  info->name = name;
  return true;
}

bool Utf8ToCp936(const std::string& utf8, std::string* cp936) {
  iconv_t cd = ::iconv_open("CP936", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // A UTF-8 character never takes more bytes in code page 936.
  std::vector<char> out(utf8.size() + 1);
  char* src = const_cast<char*>(utf8.data());
  size_t src_left = utf8.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  size_t rc = ::iconv(cd, &src, &src_left, &dst, &dst_left);
  ::iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || src_left != 0) return false;
  cp936->assign(out.data(), static_cast<size_t>(dst - out.data()));
  return true;
}

bool EnginePathOf(const std::string& utf8_path, std::string* engine_path) {
  return Utf8ToCp936(utf8_path, engine_path);
}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path, NodeInfo* info) {
  Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  handle_ = fd;
  // Taken from the descriptor, so it describes the file being read even if the path comes to name
  // another.
  if (info != nullptr && !Stat(info)) {
    Close();
    return false;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return true;
}

// Loops because pread may return less than asked; after an error the count of bytes already read
// is lost.
int64_t InputFile::ReadAt(uint64_t offset, void* buffer, size_t size) {
  char* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(static_cast<int>(handle_), p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool InputFile::Stat(NodeInfo* info) {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return false;
  // InfoOf returns an empty name, so the caller's is carried over.
  std::string name = info->name;
  *info = InfoOf(st);
  info->name = name;
  return true;
}

void InputFile::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

OutputFile::~OutputFile() { Discard(); }

// The temporary file lies beside the final one because rename cannot cross file systems. mkstemp
// fills in the XXXXXX in place, hence the writable copy. The umask can be read here only by
// setting it, so it is put back at once; 022 gives mode 0644.
bool OutputFile::Create(const std::string& final_path) {
  Discard();
  final_path_ = final_path;
  std::string pattern = final_path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  // mkstemp makes the file private; a package is an ordinary file.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  handle_ = fd;
  temp_path_ = name.data();
  SetUnfinished(temp_path_);
  return true;
}

bool OutputFile::Write(const void* data, size_t size) {
  return handle_ >= 0 && WriteAll(static_cast<int>(handle_), data, size, nullptr);
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  off_t at = static_cast<off_t>(offset);
  return handle_ >= 0 && WriteAll(static_cast<int>(handle_), data, size, &at);
}

// fsync comes before the rename so that a crash does not leave the final name on data that never
// reached the disk. close stands first in its condition so that it runs even when fsync failed.
bool OutputFile::Commit() {
  if (handle_ < 0) return false;
  bool ok = ::fsync(static_cast<int>(handle_)) == 0;
  ok = ::close(static_cast<int>(handle_)) == 0 && ok;
  handle_ = -1;
  ok = ok && ::rename(temp_path_.c_str(), final_path_.c_str()) == 0;
  if (!ok) ::unlink(temp_path_.c_str());
  SetUnfinished("");
  temp_path_.clear();
  return ok;
}

// After Commit or an earlier Discard there is no handle and no temporary path, so a repeated call
// from Create or the destructor removes nothing.
void OutputFile::Discard() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  SetUnfinished("");
  temp_path_.clear();
}
