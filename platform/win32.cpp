// The platform layer on Windows: the Win32 and msvcrt calls themselves.
#include <fcntl.h>
#include <io.h>
#include <mbstring.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// The kept failure: a C library errno, or a system error code of GetLastError.
struct KeptFailure {
  int code = 0;
  bool system = false;
};
thread_local KeptFailure kept_failure;

void KeepSystemFailure() { kept_failure = {static_cast<int>(GetLastError()), true}; }

using GetFinalPathFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
using SetInfoFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
using ReOpenFn = HANDLE(WINAPI*)(HANDLE, DWORD, DWORD, DWORD);

// A kernel32 export that older systems lack; null there.
template <typename Fn>
Fn Kernel32Call(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// GetFinalPathNameByHandleW, which Windows has from Vista on; null before, where no final path
// can be asked for and the checks that need one pass.
GetFinalPathFn FinalPathCall() {
  static GetFinalPathFn call = Kernel32Call<GetFinalPathFn>("GetFinalPathNameByHandleW");
  return call;
}

// SetFileInformationByHandle, from Vista on: deletes and attribute resets on a checked handle.
// Before, where no handle can be checked either, they go by name.
SetInfoFn SetInfoCall() {
  static SetInfoFn call = Kernel32Call<SetInfoFn>("SetFileInformationByHandle");
  return call;
}

// `text` in `code_page` as UTF-16; empty when it cannot be converted.
std::wstring WideOf(const char* text, UINT code_page) {
  const int length = MultiByteToWideChar(code_page, 0, text, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, text, -1, &wide[0], length);
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

// The `length` UTF-16 units at `text` as UTF-8; empty when there are none or they cannot be
// converted.
std::string Utf8Of(const wchar_t* text, int length) {
  std::string out;
  if (length <= 0) return out;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return out;
  out.resize(static_cast<size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], bytes, nullptr, nullptr);
  return out;
}

// The one conversion of a path from the engine's code page 936 text (the ANSI code page of the
// systems it is made for) to the wide calls.
std::wstring WidePath(const char* path) { return WideOf(path, CP_ACP); }

// Upper case, so that names compare as the file system compares them.
std::wstring Upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

// The final path of an open handle (links, junctions and mount points resolved), upper case.
bool FinalPath(HANDLE handle, std::wstring* out) {
  GetFinalPathFn call = FinalPathCall();
  if (call == nullptr) return false;
  wchar_t buffer[1024];
  const DWORD length = call(handle, buffer, 1024, 0);  // FILE_NAME_NORMALIZED | VOLUME_NAME_DOS
  if (length == 0 || length >= 1024) return false;
  *out = Upper(std::wstring(buffer, length));
  return true;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What `path` names, opened with `access` and not followed when it is a link itself (the link
// is opened, on a system that has reparse points), a folder as well as a file.
HANDLE OpenNotFollowed(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The final path of what `path` names, a folder or a file, links followed.
bool FinalPathOf(const char* path, std::wstring* out) {
  HANDLE handle =
      CreateFileW(WidePath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = FinalPath(handle, out);
  CloseHandle(handle);
  return ok;
}

// `path` split at its last separator ('\\' that is no trail byte, or '/') into the folder
// ("." when there is none; the root separator itself when it is the first byte) and the name.
void SplitLast(const char* path, std::string* folder, std::string* name) {
  const char* last = nullptr;
  for (const char* p = path; *p != '\0'; p += PlatformCharBytes(p))
    if (*p == '\\' || *p == '/') last = p;
  if (last == nullptr) {
    *folder = ".";
    *name = path;
    return;
  }
  *folder = std::string(path, static_cast<size_t>(last == path ? 1 : last - path));
  *name = last + 1;
}

// The folder writes are confined to (PlatformConfineWrites): as the engine names it, and its
// final path with a backslash behind it.
bool confined = false;
std::string confine_text;
std::wstring confine_root;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Where `path`, named below the confining folder as the engine joins its paths, must lie: the
// root's final path followed by the rest of `path`, its runs of separators made one, upper case.
// False when `path` is not named below the confining folder.
bool ExpectedFinalPath(const char* path, std::wstring* out) {
  const size_t length = confine_text.size();
  if (confine_text.compare(0, length, path, std::min(length, std::strlen(path))) != 0) return false;
  const char* rest = path + length;
  if (length > 0 && !IsSeparator(confine_text.back()) && !IsSeparator(*rest)) return false;
  const std::wstring wide = Upper(WidePath(rest));
  *out = confine_root;
  for (const wchar_t c : wide) {
    const bool separator = c == L'\\' || c == L'/';
    if (separator && out->back() == L'\\') continue;
    *out += separator ? L'\\' : c;
  }
  if (out->size() > confine_root.size() && out->back() == L'\\') out->pop_back();
  return true;
}

// True when the open `handle` is the file `path` names directly: its final path is the final
// path of the folder with the name behind it, so no link stands at the name.
bool NamedDirectly(HANDLE handle, const char* path) {
  std::string folder, name;
  SplitLast(path, &folder, &name);
  std::wstring final_path, folder_path;
  if (!FinalPath(handle, &final_path) || !FinalPathOf(folder.c_str(), &folder_path)) return false;
  if (folder_path.empty() || folder_path.back() != L'\\') folder_path += L'\\';
  return final_path == folder_path + Upper(WidePath(name.c_str()));
}

// True when the open `handle` is what `path` names with no link on its way below the
// confining folder, nor at its name; while writes are free, when no link stands at the name.
// One final path is read: the handle's, held to the root's final path and the rest of `path`.
bool HeldAt(HANDLE handle, const char* path) {
  if (FinalPathCall() == nullptr) return true;
  std::wstring expected, final_path;
  if (!confined) return NamedDirectly(handle, path);
  if (!ExpectedFinalPath(path, &expected)) {
    // Not named as the engine names its paths: no link at the name, and below the root.
    return NamedDirectly(handle, path) && FinalPath(handle, &final_path) &&
           final_path.compare(0, confine_root.size(), confine_root) == 0;
  }
  return FinalPath(handle, &final_path) && final_path == expected;
}

// The number of names the open file has; 0 when it cannot be read.
DWORD LinkCount(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) ? info.nNumberOfLinks : 0;
}

// Deletes what the open `handle` names (opened with DELETE access): its name goes when the
// handle is closed, whatever name stands where it was looked up by then.
bool DeleteByHandle(HANDLE handle) {
  SetInfoFn call = SetInfoCall();
  if (call == nullptr) return false;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return call(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Deletes the file this process has just made and holds open as `handle` (opened sharing
// delete), found not to be where it should be: through a second handle on the same file, so
// that the first needs no DELETE access, which would keep other programs from opening the file
// while it is written.
void DeleteMade(HANDLE handle) {
  static ReOpenFn call = Kernel32Call<ReOpenFn>("ReOpenFile");
  if (call == nullptr) return;
  HANDLE again = call(handle, DELETE, kShareAll, 0);
  if (again == INVALID_HANDLE_VALUE) return;
  DeleteByHandle(again);
  CloseHandle(again);
}

// Removes the file that stands at `path` before a new one is made there: a file named directly
// (no link at its name; it may have other names, which keep its content) is deleted through the
// handle that was checked. True when nothing stands there now; false when something is there
// that is not removed so (a link, a folder, a read-only file, one that is not where it should be).
bool RemoveStale(const char* path, const std::wstring& wide) {
  HANDLE handle = OpenNotFollowed(wide, DELETE | FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(handle, &info) &&
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            HeldAt(handle, path) && DeleteByHandle(handle);
  CloseHandle(handle);
  return ok;
}

// A new file at `path`, made exclusively (CREATE_NEW) after what stood there was removed, and
// held to where it should be before a byte is written; INVALID_HANDLE_VALUE otherwise, and a
// file this call made elsewhere (through a folder swapped meanwhile) is deleted again through
// its handle. So no link and no other name of a file left at `path` is ever written through.
HANDLE CreateFresh(const char* path, DWORD access, DWORD share) {
  const std::wstring wide = WidePath(path);
  if (!RemoveStale(path, wide)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle =
      CreateFileW(wide.c_str(), access, share | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  if (HeldAt(handle, path)) return handle;
  DeleteMade(handle);
  CloseHandle(handle);
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}

// An existing file at `path` opened with `access` for updating it, held to where it should be
// and refused when it has other names: writing it would change them too.
HANDLE OpenHeld(const char* path, DWORD access, DWORD share, DWORD disposition, bool* created) {
  // Sharing delete where the file may be made here, so that it can be removed again.
  const DWORD delete_share = disposition == OPEN_ALWAYS ? FILE_SHARE_DELETE : 0;
  HANDLE handle = CreateFileW(WidePath(path).c_str(), access, share | delete_share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  *created = false;
  if (handle == INVALID_HANDLE_VALUE) return handle;
  *created = disposition == OPEN_ALWAYS && GetLastError() != ERROR_ALREADY_EXISTS;
  if (HeldAt(handle, path) && (*created || LinkCount(handle) == 1)) return handle;
  if (*created) DeleteMade(handle);
  CloseHandle(handle);
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}

// A stdio stream over `handle` with `mode`; the handle is closed when that fails.
FILE* StreamOf(HANDLE handle, const char* mode) {
  const bool write_only = mode[0] == 'w' && std::strchr(mode, '+') == nullptr;
  const int translation = std::strchr(mode, 'b') != nullptr ? _O_BINARY : _O_TEXT;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), translation | (write_only ? _O_WRONLY : _O_RDWR));
  if (fd < 0) {
    PlatformKeepFailure();
    CloseHandle(handle);
    return nullptr;
  }
  FILE* file = _fdopen(fd, mode);
  if (file == nullptr) {
    PlatformKeepFailure();
    _close(fd);
  }
  return file;
}

// fopen's "w" and "wb" (always) and "r+b" (while writes are confined), held as CreateFresh and
// OpenHeld hold them.
FILE* OpenConfined(const char* path, const char* mode) {
  const bool create = mode[0] == 'w';
  const DWORD access = GENERIC_WRITE | (create ? 0 : GENERIC_READ);
  bool created = false;
  HANDLE handle = create ? CreateFresh(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE)
                         : OpenHeld(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, &created);
  if (handle == INVALID_HANDLE_VALUE) {
    KeepSystemFailure();
    return nullptr;
  }
  return StreamOf(handle, mode);
}

// CopyFileA's effect while writes are confined: the target is opened (created when missing)
// exclusively, held, then rewritten with the source's bytes; a target that existed is cut to
// their length.
bool CopyConfined(const char* from, const char* to) {
  HANDLE in = CreateFileW(WidePath(from).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    KeepSystemFailure();
    return false;
  }
  bool created = false;
  HANDLE out = OpenHeld(to, GENERIC_WRITE, 0, OPEN_ALWAYS, &created);
  if (out == INVALID_HANDLE_VALUE) {
    KeepSystemFailure();
    CloseHandle(in);
    return false;
  }
  static char buffer[1 << 16];  // the worker's alone
  bool ok = true;
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(in, buffer, sizeof buffer, &got, nullptr)) ok = false;
    if (!ok || got == 0) break;
    if (!WriteFile(out, buffer, got, &put, nullptr) || put != got) ok = false;
    if (!ok) break;
  }
  if (ok && !created && !SetEndOfFile(out)) ok = false;
  if (!ok) KeepSystemFailure();
  CloseHandle(in);
  if (!CloseHandle(out) && ok) {
    KeepSystemFailure();
    ok = false;
  }
  return ok;
}

// The attributes SetFileAttributesA(FILE_ATTRIBUTE_NORMAL) clears that hinder an open for
// update or a copy over the file; the archive bit hinders nothing and the copy sets it again.
constexpr DWORD kHinderingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                       FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The attribute reset while writes are confined: on the checked handle, and only when a bit is
// set. A link at the name, or a file that is not where it should be, keeps its attributes.
void ResetAttributesHeld(const char* path) {
  HANDLE handle = OpenNotFollowed(WidePath(path), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & kHinderingAttributes) != 0 &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
      HeldAt(handle, path)) {
    FILE_BASIC_INFO basic{};  // times of 0 are left as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (SetInfoCall() != nullptr) SetInfoCall()(handle, FileBasicInfo, &basic, sizeof basic);
  }
  CloseHandle(handle);
}

}  // namespace

uint32_t PlatformReadProfileString(const char* section, const char* key, const char* fallback, char* out, uint32_t size,
                                   const char* path) {
  return GetPrivateProfileStringA(section, key, fallback, out, size, path);
}

void PlatformKeepFailure() { kept_failure = {errno, false}; }

void PlatformForgetFailure() { kept_failure = KeptFailure(); }

std::string PlatformKeptFailure() {
  if (kept_failure.code == 0) return std::string();
  if (!kept_failure.system) return std::strerror(kept_failure.code);
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(kept_failure.code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = Utf8Of(text, static_cast<int>(length));
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  if (out.empty()) out = "system error " + std::to_string(kept_failure.code);
  return out;
}

FILE* PlatformOpenFile(const char* path, const char* mode) {
  if (mode[0] == 'w' || (confined && mode[0] == 'r' && std::strchr(mode, '+') != nullptr))
    return OpenConfined(path, mode);
  FILE* file = std::fopen(path, mode);
  if (file == nullptr) PlatformKeepFailure();
  return file;
}

void PlatformResetAttributes(const char* path) {
  if (confined && SetInfoCall() != nullptr) return ResetAttributesHeld(path);
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
}

bool PlatformCopyFile(const char* from, const char* to) {
  if (confined) return CopyConfined(from, to);
  if (CopyFileA(from, to, FALSE) != 0) return true;
  KeepSystemFailure();
  return false;
}

bool PlatformIsLink(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
  if (FinalPathCall() == nullptr) return false;
  // Not every file system marks a link to a file: one whose handle resolves elsewhere is one.
  HANDLE handle =
      CreateFileW(WidePath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool link = !NamedDirectly(handle, path);
  CloseHandle(handle);
  return link;
}

uint32_t PlatformLinkCount(const char* path) {
  HANDLE handle = OpenNotFollowed(WidePath(path), FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  const bool file =
      GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(handle);
  return file ? info.nNumberOfLinks : 0;
}

void PlatformConfineWrites(const char* root) {
  confined = root != nullptr;
  confine_root.clear();
  confine_text = confined ? root : "";
  if (!confined) return;
  // A root whose final path cannot be had confines to nothing: every write fails.
  if (!FinalPathOf(root, &confine_root)) {
    confine_root = L"?";
  } else if (confine_root.back() != L'\\') {
    confine_root += L'\\';
  }
}

PathKind PlatformPathKind(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kDirectory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::kOther;
  return (attributes & FILE_ATTRIBUTE_READONLY) ? PathKind::kReadOnly : PathKind::kFile;
}

void PlatformDeleteFile(const char* path) {
  if (!confined || SetInfoCall() == nullptr) {
    DeleteFileA(path);
    return;
  }
  // The file deleted is the one checked: a folder on the way swapped for a link after the
  // look leads the delete nowhere.
  HANDLE handle = OpenNotFollowed(WidePath(path), DELETE | FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      HeldAt(handle, path))
    DeleteByHandle(handle);
  CloseHandle(handle);
}

void PlatformMakeDir(const char* path) {
  const std::wstring wide = WidePath(path);
  if (!CreateDirectoryW(wide.c_str(), nullptr) || !confined || SetInfoCall() == nullptr) return;
  // Made: it must be where it was asked for before anything is made in it. One made through a
  // folder swapped for a link meanwhile is removed again.
  HANDLE handle = OpenNotFollowed(wide, DELETE | FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return;
  if (!HeldAt(handle, path)) DeleteByHandle(handle);
  CloseHandle(handle);
}

void PlatformSleep(uint32_t milliseconds) { Sleep(milliseconds); }

bool PlatformIsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

bool PlatformNamesIgnoreCase() { return true; }

int PlatformCompareNoCase(const char* a, const char* b) {
  return _mbsicmp(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b));
}

std::string PlatformCp936ToUtf8(const char* text) {
  const std::wstring wide = WideOf(text, 936);
  const std::string out = Utf8Of(wide.data(), static_cast<int>(wide.size()));
  return out.empty() ? text : out;
}

// The resource lies in the program's image, which Windows maps whole when the process starts
// (engine/installer_limit.h): no call maps it in part. Its pages are read in from the file as the
// decoders reach them and, backed by the file, can be dropped again under memory pressure; the
// package is used where it lies, never copied.
bool PlatformLockPackage(PackageResource* res) {
  HRSRC found = FindResourceExA(nullptr, MAKEINTRESOURCEA(10) /* RT_RCDATA */, "PATCH_DATA",
                                MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  if (found == nullptr) return false;
  DWORD size = SizeofResource(nullptr, found);
  if (size == 0) return false;
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (loaded == nullptr) return false;
  res->loaded = loaded;
  const void* data = LockResource(loaded);
  if (data == nullptr) return false;
  res->data = static_cast<const unsigned char*>(data);
  res->size = size;
  return true;
}

void PlatformReleasePackage(PackageResource* res) {
  if (res->loaded != nullptr) FreeResource(static_cast<HGLOBAL>(res->loaded));
  res->loaded = nullptr;
  res->data = nullptr;
  res->size = 0;
}
