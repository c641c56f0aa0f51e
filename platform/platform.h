// The operating-system calls the engine makes: one flat API, one implementation per target
// (win32.cpp for Windows, posix.cpp for Linux).
//
// Every path passed here is code page 936 text with backslash separators, as the installer
// has it; the POSIX layer maps it to a native UTF-8 path at the call. Results follow the
// Windows calls named beside each function.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#ifdef _WIN32
#define PATCH_THREAD_CALL __stdcall
#else
#define PATCH_THREAD_CALL
#endif

// GetPrivateProfileStringA: the value of `key` in `section` of the ini file at `path`,
// NUL-terminated and cut to `size` - 1 bytes; `fallback` when the file, section or key is
// missing. Returns the length of the text stored.
uint32_t PlatformReadProfileString(const char* section, const char* key, const char* fallback, char* out, uint32_t size,
                                   const char* path);

// fopen with the path mapped; null on failure. A file opened with "w" or "wb" is made anew and
// exclusively, never written through what stood at its name: a file there is removed first (its
// other names keep their content); a link there is removed on Linux, and fails the open on
// Windows, as does a folder or a read-only file. A file opened with "r+b" while writes are
// confined must have no other name.
FILE* PlatformOpenFile(const char* path, const char* mode);

// The system's reason for the last failed file step on this thread, for a front end that names
// it beside the engine's text. errno and GetLastError are overwritten by the clean-up calls that
// follow a failure, so the code is kept at the failing step itself: PlatformOpenFile and
// PlatformCopyFile keep their own failure; the engine keeps a failed fwrite, fseek or fclose with
// PlatformKeepFailure right after it and forgets the slot before each entry's writes and once a
// failure has been reported. The installer never reads it.
void PlatformKeepFailure();  // errno of the C library's last failed call
void PlatformForgetFailure();
// The kept reason as UTF-8 text ("No space left on device"); empty when none is kept.
std::string PlatformKeptFailure();

// SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL): clears read-only and other attributes so
// the file can be opened for update or overwritten. A missing file is no error.
void PlatformResetAttributes(const char* path);

// CopyFileA(from, to, FALSE): replaces the content of `to` with that of `from`, creating it
// when missing. True on success.
bool PlatformCopyFile(const char* from, const char* to);

// What a path names, for tools that must look before they open (GetFileAttributesA, stat).
enum class PathKind {
  kMissing,    // nothing there, or nothing that can be looked at
  kFile,       // a regular file (a link is followed)
  kReadOnly,   // a regular file with the read-only attribute
  kDirectory,  // a directory
  kOther,      // a device, pipe or socket: nothing a patch can read or write
};
PathKind PlatformPathKind(const char* path);

// True when `path` itself is a symbolic link, junction, mount point or other reparse point
// (the name is not followed); false when it is anything else or missing. On Windows a file
// whose opened handle resolves to another name than the path gives counts as a link as well,
// since not every file system reports a link to a file as a reparse point.
bool PlatformIsLink(const char* path);

// The number of names (hard links) of the regular file at `path`, a link at the name not
// followed; 0 when no file is there (nothing, a folder) or it cannot be looked at. A file with
// more than one is never written in place or over while writes are confined: the other names
// would change with it.
uint32_t PlatformLinkCount(const char* path);

// Confines writing to the directory `root`, itself resolved (it may be a link); null lifts it.
// While confined, a stream opened for writing or update and the target of a copy are held to
// their final path (every link, junction and mount point resolved) before a byte is written:
// one that does not lie below root's final path, or that is reached through a link at its own
// name, is closed again and the open or copy fails. Process-wide; set by the engine around its
// entry phase.
void PlatformConfineWrites(const char* root);

// DeleteFileA; the result is of no interest to the engine. While writes are confined, only the
// file named directly below the confining folder is deleted, through the handle checked.
void PlatformDeleteFile(const char* path);

// _mkdir: creates one directory; an existing or impossible one is passed over. While writes are
// confined, one made elsewhere than below the confining folder at that name is removed again.
void PlatformMakeDir(const char* path);

// Sleep.
void PlatformSleep(uint32_t milliseconds);

// True when `c` is the lead byte of a double-byte character in code page 936 (the ANSI code
// page on Windows).
bool PlatformIsLeadByte(unsigned char c);

// True when `c` can be the second byte of a double-byte character in code page 936: 0x40 to
// 0x7E and 0x80 to 0xFE. A separator '/', a NUL or any other control byte never is.
inline bool PlatformIsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }

// Code page 936's own lead bytes, 0x81 to 0xFE, whatever code page the process runs under: what
// PlatformIsLeadByte says on Linux, and on Windows under that ANSI code page.
inline bool IsCp936Lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Bytes of the character at `p`: 2 for a lead byte followed by a trail byte, otherwise 1. A
// lead byte before anything else (the terminating NUL, a '/') stands alone, and what follows it
// is a character of its own. Every reading of code page 936 text by character uses this rule:
// the path checks, MakeDirs, the path mapping of the POSIX layer and the toolkit's dry run.
inline int PlatformCharBytes(const char* p) {
  return PlatformIsLeadByte(static_cast<unsigned char>(p[0])) && PlatformIsTrailByte(static_cast<unsigned char>(p[1]))
             ? 2
             : 1;
}

// The same rule by code page 936's own lead bytes (IsCp936Lead), for text that is code page 936
// whatever the process's code page: the names Windows will make of an entry's path.
inline int Cp936CharBytes(const char* p) {
  return IsCp936Lead(static_cast<unsigned char>(p[0])) && PlatformIsTrailByte(static_cast<unsigned char>(p[1])) ? 2 : 1;
}

// Whether the file system takes names that differ only in case for one name (Windows).
bool PlatformNamesIgnoreCase();

// _mbsicmp: 0 when the two texts are equal ignoring case, double-byte characters compared as
// units.
int PlatformCompareNoCase(const char* a, const char* b);

// Code page 936 text to UTF-8, for terminals and tests. Invalid bytes become U+FFFD.
std::string PlatformCp936ToUtf8(const char* text);

// The installer's own package, the RCDATA resource "PATCH_DATA" (language neutral).
struct PackageResource {
  const unsigned char* data = nullptr;
  uint32_t size = 0;
  void* loaded = nullptr;  // the loaded resource, released by PlatformReleasePackage
};

// Finds, sizes, loads and locks the package. False when it is missing, empty, not loadable
// or has no address; `res->loaded` is set whenever the load step succeeded.
bool PlatformLockPackage(PackageResource* res);

// FreeResource when the resource was loaded.
void PlatformReleasePackage(PackageResource* res);

// The number of processors this process may run on (its affinity mask, so `taskset -c 0` gives
// 1), at least 1.
unsigned PlatformCoreCount();
