// The toolkit's operating-system calls on Windows: UTF-8 paths turned into UTF-16 with the "\\?\"
// prefix at the call, so that deep trees are not cut at MAX_PATH; arguments in the ANSI code
// page (936 where the installer's texts read right), taken as they are; a read-only section
// mapped as one view.
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/os/os.h"

namespace {

// `text` in `code_page` as UTF-16; empty when it is not valid there (with MB_ERR_INVALID_CHARS
// in `flags`, else such bytes become the replacement character).
std::wstring Wide(const std::string& text, UINT code_page, DWORD flags = MB_ERR_INVALID_CHARS) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

// UTF-16 to `code_page`; false when a character has no form there.
bool Narrow(const std::wstring& text, UINT code_page, std::string* out) {
  out->clear();
  if (text.empty()) return true;
  BOOL used_default = FALSE;
  BOOL* check = code_page == CP_UTF8 ? nullptr : &used_default;
  DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, check);
  if (n <= 0 || used_default) return false;
  out->assign(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(code_page, flags, text.data(), static_cast<int>(text.size()), &(*out)[0], n, nullptr, check);
  // used_default is written through `check` by the call above.
  // cppcheck-suppress knownConditionTrueFalse
  return !used_default;
}

// The UTF-8 absolute path as the wide calls take it.
std::wstring LongPath(const std::string& utf8) {
  std::wstring wide = Wide(utf8, CP_UTF8);
  if (wide.compare(0, 4, L"\\\\?\\") == 0) return wide;
  if (wide.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + wide.substr(2);
  return L"\\\\?\\" + wide;
}

int64_t StampOf(const FILETIME& t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

NodeKind KindOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return NodeKind::kSymlink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return NodeKind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return NodeKind::kOther;
  return NodeKind::kFile;
}

// UTF-8 text in `code_page`; false when it is not valid UTF-8 or some character has no form there.
bool Utf8ToCodePage(const std::string& utf8, UINT code_page, std::string* out) {
  std::wstring wide = Wide(utf8, CP_UTF8);
  if (wide.empty() && !utf8.empty()) return false;
  return Narrow(wide, code_page, out);
}

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

HANDLE HandleOf(FILE* file) { return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file))); }

// Up to `size` bytes at `offset`, fewer only at the end of the file; -1 on error.
int64_t ReadAllAt(HANDLE handle, uint64_t offset, void* buffer, size_t size) {
  char* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    uint64_t at = offset + done;
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD want = static_cast<DWORD>(size - done > (1u << 30) ? (1u << 30) : size - done);
    DWORD got = 0;
    if (!ReadFile(handle, p + done, want, &got, &where)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

// The temporary file being written, for RemoveUnfinishedOutput (which runs on the thread the
// runtime gives a console signal).
wchar_t unfinished_path[32768];
HANDLE volatile unfinished_handle = INVALID_HANDLE_VALUE;

void SetUnfinished(const std::wstring& path, HANDLE handle) {
  unfinished_handle = INVALID_HANDLE_VALUE;
  if (path.empty() || path.size() >= sizeof unfinished_path / sizeof unfinished_path[0]) return;
  std::copy(path.begin(), path.end(), unfinished_path);
  unfinished_path[path.size()] = L'\0';
  unfinished_handle = handle;
}

}  // namespace

void RemoveUnfinishedOutput() {
  HANDLE h = unfinished_handle;
  unfinished_handle = INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE) return;
  CloseHandle(h);  // the writer's next write fails; the file can go
  DeleteFileW(unfinished_path);
}

namespace {

void OnInterrupt(int signal_number) {
  if (TerminalLineOpen()) _write(2, "\n", 1);
  RemoveUnfinishedOutput();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// The system's text for the last error, in UTF-8, without its line end.
std::string LastErrorText() {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text != nullptr) Narrow(std::wstring(text, n), CP_UTF8, &out);
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out.empty() ? "error " + std::to_string(code) : out;
}

}  // namespace

void RemoveUnfinishedOutputOnInterrupt() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  std::signal(SIGBREAK, OnInterrupt);
}

bool AbsoluteFromArgument(const std::string& argument, std::string* utf8) {
  std::wstring wide = Wide(argument, CP_ACP);
  if (wide.empty()) return false;
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
  full.resize(n);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return Narrow(full, CP_UTF8, utf8);
}

std::string JoinNative(const std::string& dir, const std::string& name) {
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) return dir + name;
  return dir + "\\" + name;
}

bool PathIsBelow(const std::string& path, const std::string& root) {
  std::wstring wide_path = Wide(path, CP_UTF8), prefix = Wide(JoinNative(root, ""), CP_UTF8);
  if (wide_path.size() <= prefix.size()) return false;
  // File names compare as Windows compares them: by the upper-case form of each character.
  return CompareStringOrdinal(wide_path.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

namespace {

// The names and identity of the regular file at `path` (a listing does not give them): asked of
// the file itself, opened for no access, which no sharing mode refuses. Left as they were
// when it cannot be opened so.
void LinksAndIdentity(const std::wstring& path, NodeInfo* info) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION data;
  if (GetFileInformationByHandle(h, &data)) {
    info->links = data.nNumberOfLinks;
    info->volume = data.dwVolumeSerialNumber;
    info->file_id = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  }
  CloseHandle(h);
}

}  // namespace

bool ListFolder(const std::string& dir, std::vector<NodeInfo>* children) {
  children->clear();
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((LongPath(dir) + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool ok = true;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    NodeInfo info;
    if (!Narrow(name, CP_UTF8, &info.name)) {
      ok = false;
      break;
    }
    info.kind = KindOf(data.dwFileAttributes);
    info.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.stamp = StampOf(data.ftLastWriteTime);
    if (info.kind == NodeKind::kFile) LinksAndIdentity(LongPath(dir) + L"\\" + name, &info);
    children->push_back(info);
  } while (FindNextFileW(find, &data));
  if (ok && GetLastError() != ERROR_NO_MORE_FILES) ok = false;
  FindClose(find);
  return ok;
}

bool StatNode(const std::string& path, NodeInfo* info) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &data)) return false;
  size_t slash = path.find_last_of("\\/");
  info->name = slash == std::string::npos ? path : path.substr(slash + 1);
  info->kind = KindOf(data.dwFileAttributes);
  info->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info->stamp = StampOf(data.ftLastWriteTime);
  return true;
}

bool Utf8ToCp936(const std::string& utf8, std::string* cp936) { return Utf8ToCodePage(utf8, 936, cp936); }

bool EnginePathOf(const std::string& utf8_path, std::string* engine_path) {
  return Utf8ToCodePage(utf8_path, CP_ACP, engine_path);
}

bool ArgumentToCp936(const std::string& argument, std::string* cp936) {
  *cp936 = argument;
  return true;
}

std::string ArgumentToUtf8(const std::string& argument) {
  // Bytes the code page has no character for are shown as the replacement character.
  const std::wstring wide = Wide(argument, CP_ACP, 0);
  std::string utf8;
  if (wide.empty() || !Narrow(wide, CP_UTF8, &utf8)) return argument;
  return utf8;
}

FileIdentity IdentityOf(FILE* file) {
  FileIdentity id;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(HandleOf(file), &info)) return id;
  id.known = true;
  id.volume = info.dwVolumeSerialNumber;
  id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return id;
}

int64_t RegularFileSize(FILE* file, bool* directory) {
  struct _stati64 st;
  if (::_fstati64(::_fileno(file), &st) != 0) return -1;
  *directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
  return (st.st_mode & _S_IFMT) == _S_IFREG ? static_cast<int64_t>(st.st_size) : -1;
}

const unsigned char* MapView(FILE* file, uint64_t size, void** handle) {
  *handle = nullptr;
  // The section holds its own reference to the file, so the stream may be closed.
  HANDLE section = ::CreateFileMappingA(HandleOf(file), nullptr, PAGE_READONLY, static_cast<DWORD>(size >> 32),
                                        static_cast<DWORD>(size), nullptr);
  if (section == nullptr) return nullptr;
  void* view = ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  if (view == nullptr) {
    ::CloseHandle(section);
    return nullptr;
  }
  *handle = section;
  return static_cast<const unsigned char*>(view);
}

void UnmapView(const unsigned char* view, uint64_t /*size*/, void* handle) {
  if (view != nullptr) ::UnmapViewOfFile(view);
  if (handle != nullptr) ::CloseHandle(static_cast<HANDLE>(handle));
}

bool InputFile::Open(const std::string& path, NodeInfo* info) {
  Close();
  HANDLE h = CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(h);
  if (info != nullptr && !Stat(info)) {
    Close();
    return false;
  }
  return true;
}

int64_t InputFile::ReadAt(uint64_t offset, void* buffer, size_t size) {
  return ReadAllAt(AsHandle(handle_), offset, buffer, size);
}

bool InputFile::Stat(NodeInfo* info) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(AsHandle(handle_), &data)) return false;
  info->kind = KindOf(data.dwFileAttributes);
  info->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info->stamp = StampOf(data.ftLastWriteTime);
  return true;
}

void InputFile::Close() {
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

bool OutputFile::Fail(const std::string& step, const std::string& path) {
  error_ = "cannot " + step + " " + path + ": " + LastErrorText();
  return false;
}

bool OutputFile::Create(const std::string& final_path) {
  Discard();
  final_path_ = final_path;
  error_.clear();
  // One name, which the next run removes first: killed runs never leave more than one file.
  temp_path_ = final_path + ".tmp";
  DeleteFileW(LongPath(temp_path_).c_str());
  HANDLE h = CreateFileW(LongPath(temp_path_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Fail("create", temp_path_);
    temp_path_.clear();
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  SetUnfinished(LongPath(temp_path_), h);
  return true;
}

int64_t OutputFile::WrittenLength() {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(AsHandle(handle_), &length)) return -1;
  return static_cast<int64_t>(length.QuadPart);
}

int64_t OutputFile::ReadBackAt(uint64_t offset, void* buffer, size_t size) {
  return ReadAllAt(AsHandle(handle_), offset, buffer, size);
}

bool OutputFile::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD want = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
    DWORD wrote = 0;
    if (!WriteFile(AsHandle(handle_), p, want, &wrote, nullptr) || wrote == 0) return Fail("write", final_path_);
    p += wrote;
    size -= wrote;
  }
  return true;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  LARGE_INTEGER at, back;
  at.QuadPart = static_cast<LONGLONG>(offset);
  LARGE_INTEGER zero = {};
  if (!SetFilePointerEx(AsHandle(handle_), zero, &back, FILE_CURRENT)) return false;
  if (!SetFilePointerEx(AsHandle(handle_), at, nullptr, FILE_BEGIN)) return false;
  bool ok = Write(data, size);
  return SetFilePointerEx(AsHandle(handle_), back, nullptr, FILE_BEGIN) && ok;
}

bool OutputFile::Commit() {
  if (handle_ == -1) return false;
  SetUnfinished(L"", INVALID_HANDLE_VALUE);
  bool ok = FlushFileBuffers(AsHandle(handle_)) != 0 || Fail("write", final_path_);
  if (!CloseHandle(AsHandle(handle_)) && ok) ok = Fail("write", final_path_);
  handle_ = -1;
  if (ok && !MoveFileExW(LongPath(temp_path_).c_str(), LongPath(final_path_).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ok = Fail("rename " + temp_path_ + " to", final_path_);
  if (!ok) DeleteFileW(LongPath(temp_path_).c_str());
  temp_path_.clear();
  return ok;
}

void OutputFile::Discard() {
  if (handle_ != -1 && unfinished_handle == AsHandle(handle_)) SetUnfinished(L"", INVALID_HANDLE_VALUE);
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
  handle_ = -1;
  if (!temp_path_.empty()) DeleteFileW(LongPath(temp_path_).c_str());
  temp_path_.clear();
}

// Windows has no SIGPIPE: a write to a closed pipe fails, and a missing standard handle is no
// descriptor that a file could take.
void PrepareStandardStreams() {}

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
