// The platform layer on Linux: the same effects as the Win32 calls, on native UTF-8 paths.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

bool IsCp936Lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// CP936 to UTF-8 with iconv; bytes that do not convert become `bad` (or are kept as they are
// when `bad` is null).
std::string ConvertCp936(const std::string& in, const char* bad) {
  iconv_t cd = iconv_open("UTF-8", "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) return in;
  std::string out;
  std::vector<char> chunk(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  while (src_left > 0) {
    char* dst = chunk.data();
    size_t dst_left = chunk.size();
    size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(chunk.data(), static_cast<size_t>(dst - chunk.data()));
    if (rc == static_cast<size_t>(-1) && src_left > 0) {
      if (errno == E2BIG) continue;
      // An invalid or incomplete sequence: pass one byte over.
      if (bad != nullptr) out += bad;
      else out += *src;
      ++src;
      --src_left;
    }
  }
  iconv_close(cd);
  return out;
}

// "A\\B\\\\C" in CP936 to "A/B/C" in UTF-8: separators are 0x5C bytes that are not the trail
// of a double-byte character, and '/'; runs of them collapse to one.
std::string NativePath(const char* path) {
  std::string mapped;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p != 0; ++p) {
    if (IsCp936Lead(*p) && p[1] != 0) {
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

bool IsProfileSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0 || c == 0x1A; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsProfileSpace(s[b])) ++b;
  while (e > b && IsProfileSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The value of `key` in the first section named `section`, as the profile API reads it:
// lines end at CR or LF, names and values are trimmed, ';' lines are keys no caller asks for.
bool FindProfileValue(const std::string& text, const std::string& section, const std::string& key,
                      std::string* value) {
  bool in_section = false, section_seen = false;
  size_t pos = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    if (line[0] == '[') {
      size_t close = line.rfind(']');
      if (close != std::string::npos) {
        if (in_section) return false;  // only the first section of the name counts
        in_section = EqualNoCase(line.substr(1, close - 1), section);
        section_seen = section_seen || in_section;
        continue;
      }
    }
    if (!in_section) continue;
    size_t eq = line.find('=');
    std::string name = Trim(eq == std::string::npos ? line : line.substr(0, eq));
    if (!EqualNoCase(name, key)) continue;
    *value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
    return true;
  }
  return false;
}

}  // namespace

uint32_t PlatformReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                                   uint32_t size, const char* path) {
  if (size == 0) return 0;
  std::string value = fallback;
  if (FILE* f = std::fopen(NativePath(path).c_str(), "rb")) {
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
    std::string found;
    if (FindProfileValue(text, Trim(section), Trim(key), &found)) {
      // One pair of matching surrounding quotes is removed.
      if (found.size() >= 2 && (found[0] == '"' || found[0] == '\'') && found.back() == found[0])
        found = found.substr(1, found.size() - 2);
      value = found;
    }
  }
  size_t length = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(out, value.data(), length);
  out[length] = '\0';
  return static_cast<uint32_t>(length);
}

FILE* PlatformOpenFile(const char* path, const char* mode) { return std::fopen(NativePath(path).c_str(), mode); }

void PlatformResetAttributes(const char* path) {
  std::string native = NativePath(path);
  struct stat st;
  if (::stat(native.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) ::chmod(native.c_str(), st.st_mode | S_IWUSR);
}

bool PlatformCopyFile(const char* from, const char* to) {
  int in = ::open(NativePath(from).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(NativePath(to).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, chunk + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  return ok;
}

void PlatformDeleteFile(const char* path) { ::unlink(NativePath(path).c_str()); }

void PlatformMakeDir(const char* path) { ::mkdir(NativePath(path).c_str(), 0777); }

void PlatformSleep(uint32_t milliseconds) {
  struct timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

bool PlatformIsLeadByte(unsigned char c) { return IsCp936Lead(c); }

int PlatformCompareNoCase(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (;;) {
    bool lead_p = IsCp936Lead(*p) && p[1] != 0, lead_q = IsCp936Lead(*q) && q[1] != 0;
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
