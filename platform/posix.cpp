// The platform layer on Linux: the same effects as the Win32 calls, on native UTF-8 paths.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_copy.h"
#include "platform/posix_iconv.h"

namespace {

// `in` from encoding `from` to `to`; an input unit of `unit` bytes that does not convert becomes
// `bad` (or is kept as it is when `bad` is null).
std::string Convert(const std::string& in, const char* to, const char* from, size_t unit, const char* bad) {
  std::string out;
  ConvertText(in, to, from, unit, bad != nullptr ? Unconvertible::kReplace : Unconvertible::kKeep, bad, &out);
  return out;
}

std::string ConvertCp936(const std::string& in, const char* bad) { return Convert(in, "UTF-8", "CP936", 1, bad); }

// "A\\B\\\\C" in CP936 to "A/B/C" in UTF-8: separators are 0x5C bytes that are not the trail
// of a double-byte character, and '/'; runs of them collapse to one.
std::string NativePath(const char* path) {
  std::string mapped;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p != 0; ++p) {
    if (PlatformCharBytes(reinterpret_cast<const char*>(p)) == 2) {
      mapped += static_cast<char>(p[0]);
      mapped += static_cast<char>(p[1]);
      ++p;
    } else if (*p == '\\' || *p == '/') {
      if (mapped.empty() || mapped.back() != '/') mapped += '/';
    } else {
      mapped += static_cast<char>(*p);
    }
  }
  return ConvertCp936(mapped, nullptr);
}

// The ini reader. It follows what GetPrivateProfileStringA does with one key, character by
// character in code page 936, so a trail byte is never taken for a letter or a bracket.

// The white space that is trimmed: ASCII blanks and ^Z, the DOS end of file.
bool IsProfileSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x1A; }

// 2 at a lead byte followed by a trail byte, 1 otherwise (the string's own NUL ends it).
size_t CharSize(const std::string& s, size_t i) { return static_cast<size_t>(PlatformCharBytes(s.c_str() + i)); }

// Trail bytes are never blanks, so trimming byte by byte is safe.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsProfileSpace(s[b])) ++b;
  while (e > b && IsProfileSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Names end at a NUL and compare ignoring the case of ASCII letters only.
bool SameName(const std::string& a, const std::string& b) { return PlatformCompareNoCase(a.c_str(), b.c_str()) == 0; }

// The file as code page 936 text: a UTF-8 or UTF-16 byte order mark means that encoding, whose
// characters are converted ('?' where there is none in code page 936).
std::string ProfileText(const std::string& raw) {
  if (raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return Convert(raw.substr(3), "CP936", "UTF-8", 1, "?");
  if (raw.compare(0, 2, "\xFF\xFE") == 0) return Convert(raw.substr(2), "CP936", "UTF-16LE", 2, "?");
  if (raw.compare(0, 2, "\xFE\xFF") == 0) return Convert(raw.substr(2), "CP936", "UTF-16BE", 2, "?");
  return raw;
}

// Where the section header `line` (trimmed, starting with '[') closes: its last ']', or npos.
size_t ClosingBracket(const std::string& line) {
  size_t close = std::string::npos;
  for (size_t i = 1; i < line.size(); i += CharSize(line, i))
    if (line[i] == ']') close = i;
  return close;
}

// Sets `value` to the value of `key` in the first section named `section`; lines before the
// first header form a section with the empty name. False, with `value` as it was, when the
// section or key is missing or the key's first line has no '='. Lines end at CR or LF; names
// and values are trimmed; a ';' or '#' line is just a key that nobody asks for.
bool FindProfileValue(const std::string& text, const std::string& section, const std::string& key, std::string* value) {
  bool in_section = section.empty();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    size_t close = line[0] == '[' ? ClosingBracket(line) : std::string::npos;
    if (close != std::string::npos) {
      if (in_section) return false;  // only the first section of the name counts
      in_section = SameName(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    if (!in_section) continue;
    size_t eq = line.find('=');  // never a trail byte
    if (!SameName(Trim(line.substr(0, eq)), key)) continue;
    if (eq == std::string::npos) return false;
    std::string found = Trim(line.substr(eq + 1));
    *value = found.substr(0, found.find('\0'));  // the value ends at a NUL
    return true;
  }
  return false;
}

// Copies `text` into `out` (size > 0) as the Windows call copies a value, which counts
// characters first and bytes afterwards:
// 1. One pair of surrounding quotes is removed. When the text after the opening quote has
//    exactly `size` characters, the last character inside the quotes is lost with them.
// 2. At most size - 1 characters are kept, and of them the whole characters within size - 1
//    bytes. When not all of them fit, the length is size - 1 and a byte that a cut double-byte
//    character leaves over keeps what the buffer held.
uint32_t CopyProfileValue(const std::string& text, char* out, uint32_t size) {
  bool quoted = text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0];
  std::string rest = quoted ? text.substr(1) : text;
  std::vector<size_t> ends;  // byte offset after each character of `rest`
  for (size_t i = 0; i < rest.size(); i += CharSize(rest, i)) ends.push_back(i + CharSize(rest, i));
  size_t count = ends.size() < size - 1 ? ends.size() : size - 1;
  if (quoted && ends.size() <= size && count > 0) --count;
  size_t fit = 0;
  while (fit < count && ends[fit] <= size - 1) ++fit;
  size_t bytes = fit == 0 ? 0 : ends[fit - 1];
  std::memcpy(out, rest.data(), bytes);
  if (fit < count) {
    out[size - 1] = '\0';
    return size - 1;
  }
  out[bytes] = '\0';
  return static_cast<uint32_t>(bytes);
}

// The real path of the directory writes are confined to, with a '/' behind it; empty when
// writes are free (PlatformConfineWrites).
std::string confine_root;
bool confined = false;

// The real path of `native`, or empty when it cannot be resolved.
std::string RealPath(const std::string& native) {
  char* real = ::realpath(native.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string out = real;
  std::free(real);
  return out;
}

// True when `real` (a resolved path) lies below the confining directory, or writes are free.
bool BelowRoot(const std::string& real) {
  if (!confined) return true;
  return !real.empty() && real.compare(0, confine_root.size(), confine_root) == 0;
}

// The directory part of `native` ("." when it has none); a '/' at its end names no level.
std::string DirectoryOf(const std::string& native) {
  const size_t slash = native.find_last_of('/', native.size() > 1 ? native.size() - 2 : 0);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : native.substr(0, slash);
}

// True when the folder that holds `native` lies below the confining directory: checked right
// before a step that changes a name there (unlink, chmod, mkdir).
bool FolderBelowRoot(const std::string& native) { return !confined || BelowRoot(RealPath(DirectoryOf(native)) + "/"); }

// `fd`, opened for writing, when what it names lies below the confining directory; otherwise
// it is closed and -1 returned (EXDEV), before a byte has been written. The kernel's name of
// the open file is the one fact that a link swapped in after any earlier look cannot change.
int HeldToRoot(int fd) {
  if (fd < 0 || !confined) return fd;
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  char real[PATH_MAX];
  const ssize_t length = ::readlink(proc, real, sizeof real - 1);
  if (length > 0) real[length] = '\0';
  if (length <= 0 || !BelowRoot(real)) {
    ::close(fd);
    errno = EXDEV;
    return -1;
  }
  return fd;
}

// `fd`, opened for writing over a file's content, when the file has no other name, or writes
// are free; otherwise it is closed and -1 returned (EMLINK): the other names, possibly outside
// the confining directory, would change with it.
int SoleName(int fd) {
  struct stat st;
  if (fd < 0 || !confined) return fd;
  if (::fstat(fd, &st) != 0 || st.st_nlink > 1) {
    ::close(fd);
    errno = EMLINK;
    return -1;
  }
  return fd;
}

// Opens `native` with `flags` only when it is a regular file, or missing and O_CREAT is given;
// a symbolic link at the name is followed only while writes are not confined. A directory, FIFO, device or socket
// is refused before it is opened, so that nothing waits on a FIFO's other end or wakes a device,
// and the open descriptor is checked again in case the name changed in between. -1 with errno
// set otherwise.
int OpenRegular(const std::string& native, int flags) {
  struct stat st;
  // While writes are confined, a link at the name is not followed (the open fails, ELOOP).
  if (confined) flags |= O_NOFOLLOW;
  if (::stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  int fd = ::open(native.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A new, empty file at `native`, opened with `access` (O_WRONLY or O_RDWR). What the name held
// before is replaced, never written through: a regular file or a symbolic link is removed and a
// file made afresh with O_EXCL | O_NOFOLLOW, so that neither a link nor a hard link left there
// leads the writing to another file. A regular file that cannot be written (read-only) is
// refused as the Windows call refuses it; a directory, FIFO, device or socket is refused.
int CreateReplacing(const std::string& native, int access) {
  struct stat st;
  if (::lstat(native.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode) && ::access(native.c_str(), W_OK) != 0) return -1;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return -1;
    }
    if (!FolderBelowRoot(native)) {
      errno = EXDEV;
      return -1;
    }
    if (::unlink(native.c_str()) != 0) return -1;
  } else if (!FolderBelowRoot(native)) {
    errno = EXDEV;
    return -1;
  }
  const int fd = ::open(native.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  const int held = HeldToRoot(fd);
  if (fd >= 0 && held < 0) {
    const int reason = errno;
    ::unlink(native.c_str());  // the empty file just made, wherever it is
    errno = reason;
  }
  return held;
}

}  // namespace

uint32_t PlatformReadProfileString(const char* section, const char* key, const char* fallback, char* out, uint32_t size,
                                   const char* path) {
  if (size == 0) return 0;
  // The fallback loses its trailing spaces (all but one) and is then copied like a value.
  std::string value = fallback;
  while (value.size() > 1 && value.back() == ' ') value.pop_back();
  if (FILE* f = PlatformOpenFile(path, "rb")) {
    std::string raw;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) raw.append(chunk, n);
    std::fclose(f);
    FindProfileValue(ProfileText(raw), Trim(section), Trim(key), &value);
  }
  return CopyProfileValue(value, out, size);
}

FILE* PlatformOpenFile(const char* path, const char* mode) {
  const std::string native = NativePath(path);
  const bool update = std::strchr(mode, '+') != nullptr;
  int fd = -1;
  if (mode[0] == 'w') {
    fd = CreateReplacing(native, update ? O_RDWR : O_WRONLY);
  } else if (mode[0] == 'r') {
    fd = OpenRegular(native, update ? O_RDWR : O_RDONLY);
    if (update) fd = SoleName(HeldToRoot(fd));
  } else {
    fd = HeldToRoot(OpenRegular(native, (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND));
  }
  if (fd < 0) {
    PlatformKeepFailure();
    return nullptr;
  }
  FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) {
    PlatformKeepFailure();
    ::close(fd);
  }
  return f;
}

namespace {
thread_local int kept_failure = 0;
}  // namespace

void PlatformKeepFailure() { kept_failure = errno; }

void PlatformForgetFailure() { kept_failure = 0; }

std::string PlatformKeptFailure() { return kept_failure == 0 ? std::string() : std::strerror(kept_failure); }

void PlatformResetAttributes(const char* path) {
  std::string native = NativePath(path);
  struct stat st;
  // While confined, a link is left as it is: chmod would change what it points to.
  if (confined && (::lstat(native.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || !FolderBelowRoot(native))) return;
  if (::stat(native.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) ::chmod(native.c_str(), st.st_mode | S_IWUSR);
}

bool PlatformCopyFile(const char* from, const char* to) {
  int in = OpenRegular(NativePath(from), O_RDONLY);
  if (in < 0) {
    PlatformKeepFailure();
    return false;
  }
  // The target is rewritten, never replaced: its inode, mode and owner stay, as with CopyFileA
  // (while writes are confined, one with other names is refused, since they would change too).
  // It is cut to the new length only once the copy is complete, so that a copy that fails
  // before its first byte leaves the old content whole (an update.ini that a run could not
  // replace still names the old version, and the next run can go on).
  int out =
      FolderBelowRoot(NativePath(to)) ? SoleName(HeldToRoot(OpenRegular(NativePath(to), O_WRONLY | O_CREAT))) : -1;
  if (out < 0) {
    PlatformKeepFailure();
    ::close(in);
    return false;
  }
  bool ok = CopyFileData(in, out);
  const off_t end = ok ? ::lseek(out, 0, SEEK_CUR) : -1;
  if (ok && (end < 0 || ::ftruncate(out, end) != 0)) ok = false;
  if (!ok) PlatformKeepFailure();
  ::close(in);
  if (::close(out) != 0 && ok) {
    PlatformKeepFailure();
    ok = false;
  }
  return ok;
}

PathKind PlatformPathKind(const char* path) {
  struct stat st;
  if (::stat(NativePath(path).c_str(), &st) != 0) return PathKind::kMissing;
  if (S_ISDIR(st.st_mode)) return PathKind::kDirectory;
  if (!S_ISREG(st.st_mode)) return PathKind::kOther;
  return (st.st_mode & S_IWUSR) == 0 ? PathKind::kReadOnly : PathKind::kFile;
}

bool PlatformIsLink(const char* path) {
  struct stat st;
  return ::lstat(NativePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

uint32_t PlatformLinkCount(const char* path) {
  struct stat st;
  if (::lstat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint32_t>(st.st_nlink);
}

void PlatformConfineWrites(const char* root) {
  confined = root != nullptr;
  confine_root.clear();
  if (!confined) return;
  // A root that cannot be resolved confines to nothing: every write fails.
  confine_root = RealPath(NativePath(root));
  if (confine_root.empty()) {
    confine_root = std::string(1, '\0');
  } else if (confine_root.back() != '/') {
    confine_root += '/';
  }
}

void PlatformDeleteFile(const char* path) {
  const std::string native = NativePath(path);
  if (FolderBelowRoot(native)) ::unlink(native.c_str());
}

void PlatformMakeDir(const char* path) {
  const std::string native = NativePath(path);
  if (FolderBelowRoot(native)) ::mkdir(native.c_str(), 0777);
}

bool PlatformIsLeadByte(unsigned char c) { return IsCp936Lead(c); }

bool PlatformNamesIgnoreCase() { return false; }

int PlatformCompareNoCase(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (;;) {
    bool lead_p = PlatformCharBytes(reinterpret_cast<const char*>(p)) == 2,
         lead_q = PlatformCharBytes(reinterpret_cast<const char*>(q)) == 2;
    if (lead_p || lead_q) {
      int cp = lead_p ? (p[0] << 8 | p[1]) : *p, cq = lead_q ? (q[0] << 8 | q[1]) : *q;
      if (cp != cq) return cp < cq ? -1 : 1;
      p += lead_p ? 2 : 1;
      q += lead_q ? 2 : 1;
      continue;
    }
    int cp = std::tolower(*p), cq = std::tolower(*q);
    if (cp != cq) return cp < cq ? -1 : 1;
    if (cp == 0) return 0;
    ++p;
    ++q;
  }
}

std::string PlatformCp936ToUtf8(const char* text) { return ConvertCp936(text, "\xEF\xBF\xBD"); }

bool PlatformLockPackage(PackageResource*) { return false; }  // no module resources here

void PlatformReleasePackage(PackageResource* res) { *res = PackageResource(); }
