// The platform layer on Windows: the Win32 and msvcrt calls themselves.
#include <direct.h>
#include <mbstring.h>
#include <windows.h>

#include <string>

#include "platform/platform.h"

uint32_t PlatformReadProfileString(const char* section, const char* key, const char* fallback, char* out, uint32_t size,
                                   const char* path) {
  return GetPrivateProfileStringA(section, key, fallback, out, size, path);
}

FILE* PlatformOpenFile(const char* path, const char* mode) { return std::fopen(path, mode); }

void PlatformResetAttributes(const char* path) { SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL); }

bool PlatformCopyFile(const char* from, const char* to) { return CopyFileA(from, to, FALSE) != 0; }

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
