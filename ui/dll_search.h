// Where the installer takes its DLLs from: System32 only, never its own folder.
//
// The installer is run from a Downloads folder full of other files, often elevated. A DLL
// planted beside it under the name of one that Windows loads by name (statically or on
// demand: the common controls, the theme engine, what the shell and COM pull in) would run
// with the installer's rights. So the import table holds only DLLs that Windows always takes
// from System32 (its KnownDLLs), and everything else is loaded here by full path or after the
// search has been restricted.
#pragma once

#include <windows.h>

// Restricts the DLL search of the whole process, as its first act:
// 1. Where kernel32 has SetDefaultDllDirectories (Windows 7 with KB2533623 and later) and the
//    system is not Vista, whose shell fails to create links once the default directories are
//    set, every later load by name searches System32 alone.
// 2. Otherwise the DLLs known to be loaded by name on demand are loaded now, by their full
//    System32 path, so that a later load by name finds them already in the process.
// 3. In either case SetDllDirectoryW(L"") takes the current directory out of the search.
void RestrictDllSearch();

// Loads the DLL `name` (such as L"comctl32.dll") from System32 by its full path; null on failure.
HMODULE LoadSystemDll(const wchar_t* name);

// True when SetDefaultDllDirectories is to be used on a system whose GetVersion() gives
// `major`.`minor`: every version after Vista (6.0).
bool DefaultDllDirectoriesUsable(DWORD major, DWORD minor);

// GetProcAddress(module, name) as a pointer of the function type `Fn`; null when it is missing.
template <typename Fn>
Fn ExportOf(HMODULE module, const char* name) {
  // Through void (*)(), the type that converts to any function pointer without complaint.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
