// The platform layer on Windows: the Win32 and msvcrt calls themselves.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <mbstring.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

using GetFinalPathFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// GetFinalPathNameByHandleW, which Windows has from Vista on; null before, where no final path
// can be asked for and the checks that need one pass.
GetFinalPathFn FinalPathCall() {
  static GetFinalPathFn call = reinterpret_cast<GetFinalPathFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
  return call;
}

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

// The final path of what `path` names, a folder or a file, links followed.
bool FinalPathOf(const char* path, std::wstring* out) {
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

// True when the open `handle` is the file `path` names directly: its final path is the final
// path of the folder with the name behind it, so no link stands at the name.
bool NamedDirectly(HANDLE handle, const char* path) {
  if (FinalPathCall() == nullptr) return true;
  std::string folder, name;
  SplitLast(path, &folder, &name);
  std::wstring final_path, folder_path;
  if (!FinalPath(handle, &final_path) || !FinalPathOf(folder.c_str(), &folder_path)) return false;
  const int wide_length = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
  if (wide_length <= 0) return false;
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, &wide[0], wide_length);
  wide.resize(static_cast<size_t>(wide_length - 1));
  if (folder_path.empty() || folder_path.back() != L'\\') folder_path += L'\\';
  return final_path == folder_path + Upper(wide);
}

// The final path of the folder writes are confined to, with a backslash behind it
// (PlatformConfineWrites).
bool confined = false;
std::wstring confine_root;

// True when the open `handle` lies below the confining folder, or writes are free.
bool BelowRoot(HANDLE handle) {
  if (!confined || FinalPathCall() == nullptr) return true;
  std::wstring final_path;
  return FinalPath(handle, &final_path) && final_path.compare(0, confine_root.size(), confine_root) == 0;
}

// True when the folder that holds `path` lies below the confining folder, or writes are free.
bool FolderBelowRoot(const char* path) {
  if (!confined || FinalPathCall() == nullptr) return true;
  std::string folder, name;
  SplitLast(path, &folder, &name);
  std::wstring folder_path;
  if (!FinalPathOf(folder.c_str(), &folder_path)) return false;
  if (folder_path.back() != L'\\') folder_path += L'\\';
  return folder_path.compare(0, confine_root.size(), confine_root) == 0;
}

// CreateFileA for writing, held to what the name names and to the confining folder before a
// byte is written: INVALID_HANDLE_VALUE otherwise, and a file this call made is deleted again by
// its name (through a link at the name Windows deletes the link, Wine the file just made).
// `*link` tells whether the handle failed only because a link stands at the name.
HANDLE CreateHeld(const char* path, DWORD access, DWORD share, DWORD disposition, bool* link) {
  *link = false;
  if (!FolderBelowRoot(path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  const bool created =
      disposition == CREATE_NEW || (disposition == OPEN_ALWAYS && GetLastError() != ERROR_ALREADY_EXISTS);
  const bool named = NamedDirectly(handle, path);
  if (named && BelowRoot(handle)) return handle;
  *link = !named;
  CloseHandle(handle);
  if (created) DeleteFileA(path);
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}

// fopen's "w", "wb" (always) and "r+b" (while writes are confined): the file is opened without
// truncation, checked, and only then cut to 0 for "w". A file reached through a link at its name
// fails the open; the link is not removed, since deleting a link to a file deletes the file it
// points to under Wine.
FILE* OpenConfined(const char* path, const char* mode) {
  const bool create = mode[0] == 'w';
  const DWORD access = GENERIC_WRITE | (create ? 0 : GENERIC_READ);
  bool link = false;
  HANDLE handle =
      CreateHeld(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, create ? OPEN_ALWAYS : OPEN_EXISTING, &link);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  if (create && !SetEndOfFile(handle)) {
    CloseHandle(handle);
    return nullptr;
  }
  const int translation = std::strchr(mode, 'b') != nullptr ? _O_BINARY : _O_TEXT;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), translation | (create ? _O_WRONLY : _O_RDWR));
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* file = _fdopen(fd, mode);
  if (file == nullptr) _close(fd);
  return file;
}

// CopyFileA's effect while writes are confined: the target is opened (created when missing)
// exclusively, checked, then rewritten with the source's bytes and cut to their length.
bool CopyConfined(const char* from, const char* to) {
  HANDLE in = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  bool link = false;
  HANDLE out = CreateHeld(to, GENERIC_WRITE, 0, OPEN_ALWAYS, &link);
  if (out == INVALID_HANDLE_VALUE) {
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
  if (ok && !SetEndOfFile(out)) ok = false;
  CloseHandle(in);
  if (!CloseHandle(out)) ok = false;
  return ok;
}

}  // namespace

uint32_t PlatformReadProfileString(const char* section, const char* key, const char* fallback, char* out, uint32_t size,
                                   const char* path) {
  return GetPrivateProfileStringA(section, key, fallback, out, size, path);
}

FILE* PlatformOpenFile(const char* path, const char* mode) {
  if (mode[0] == 'w' || (confined && mode[0] == 'r' && std::strchr(mode, '+') != nullptr))
    return OpenConfined(path, mode);
  return std::fopen(path, mode);
}

void PlatformResetAttributes(const char* path) {
  if (confined && PlatformIsLink(path)) return;  // a link's target keeps its attributes
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
}

bool PlatformCopyFile(const char* from, const char* to) {
  if (confined) return CopyConfined(from, to);
  return CopyFileA(from, to, FALSE) != 0;
}

bool PlatformIsLink(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
  // Not every file system marks a link to a file: one whose handle resolves elsewhere is one.
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool link = !NamedDirectly(handle, path);
  CloseHandle(handle);
  return link;
}

void PlatformConfineWrites(const char* root) {
  confined = root != nullptr;
  confine_root.clear();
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

void PlatformDeleteFile(const char* path) { DeleteFileA(path); }

void PlatformMakeDir(const char* path) { _mkdir(path); }

void PlatformSleep(uint32_t milliseconds) { Sleep(milliseconds); }

bool PlatformIsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

bool PlatformNamesIgnoreCase() { return true; }

int PlatformCompareNoCase(const char* a, const char* b) {
  return _mbsicmp(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b));
}

std::string PlatformCp936ToUtf8(const char* text) {
  int wide_len = MultiByteToWideChar(936, 0, text, -1, nullptr, 0);
  if (wide_len <= 0) return text;
  std::wstring wide(static_cast<size_t>(wide_len), L'\0');
  MultiByteToWideChar(936, 0, text, -1, &wide[0], wide_len);
  int len = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (len <= 0) return text;
  std::string out(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &out[0], len, nullptr, nullptr);
  out.resize(static_cast<size_t>(len - 1));
  return out;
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
