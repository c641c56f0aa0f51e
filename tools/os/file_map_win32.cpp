// The file-reading seam on Windows: the handle's file information, and a read-only section
// mapped as one view.
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "tools/os/file_map.h"

namespace {

HANDLE HandleOf(FILE* file) { return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file))); }

}  // namespace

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
