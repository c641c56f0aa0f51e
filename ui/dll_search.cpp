// System32-only DLL search for the installer's process.
#include "ui/dll_search.h"

namespace {

// DLLs that user32, the common controls, the folder browser and COM load by name on demand,
// and that are no KnownDLLs: loaded ahead by full path where the search cannot be restricted.
const wchar_t* const kOnDemandDlls[] = {
    L"uxtheme.dll",  L"dwmapi.dll",  L"cryptbase.dll", L"propsys.dll", L"apphelp.dll",  L"clbcatq.dll",
    L"userenv.dll",  L"version.dll", L"profapi.dll",   L"ntmarta.dll", L"sspicli.dll",  L"oleacc.dll",
    L"comctl32.dll", L"shcore.dll",  L"imm32.dll",     L"msimg32.dll", L"netutils.dll", L"wtsapi32.dll",
};

constexpr DWORD kLoadLibrarySearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
using SetDllDirectoryWFn = BOOL(WINAPI*)(LPCWSTR);

// A kernel32 export by name, for calls older systems lack (kernel32 is always loaded).
template <typename Fn>
Fn Kernel32Export(const char* name) {
  return ExportOf<Fn>(GetModuleHandleW(L"kernel32.dll"), name);
}

}  // namespace

bool DefaultDllDirectoriesUsable(DWORD major, DWORD minor) { return major > 6 || (major == 6 && minor >= 1); }

HMODULE LoadSystemDll(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const UINT dir_length = GetSystemDirectoryW(path, MAX_PATH);
  if (dir_length == 0 || dir_length >= MAX_PATH) return nullptr;
  const size_t name_length = static_cast<size_t>(lstrlenW(name));
  if (dir_length + 1 + name_length >= MAX_PATH) return nullptr;
  path[dir_length] = L'\\';
  lstrcpyW(path + dir_length + 1, name);
  // The DLL's own dependencies are looked for in System32 alone where the system knows that
  // flag (the update that brings SetDefaultDllDirectories), else beside it, in System32 too;
  // never in the program's folder.
  const bool search_flags = Kernel32Export<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories") != nullptr;
  return LoadLibraryExW(path, nullptr, search_flags ? kLoadLibrarySearchSystem32 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

void RestrictDllSearch() {
  const DWORD version = GetVersion();
  const DWORD major = LOBYTE(LOWORD(version)), minor = HIBYTE(LOWORD(version));
  auto set_default = Kernel32Export<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories");
  if (set_default == nullptr || !DefaultDllDirectoriesUsable(major, minor) ||
      !set_default(kLoadLibrarySearchSystem32)) {
    for (const wchar_t* name : kOnDemandDlls) LoadSystemDll(name);  // held for the process's life
  }
  if (auto set_dir = Kernel32Export<SetDllDirectoryWFn>("SetDllDirectoryW")) set_dir(L"");
}
