// Names that Windows cannot create, or would create under another name: one rule for the
// whole-package check, the build and verify.
//
// Every component of a code page 936 entry path (separated by '\\' or '/', a 0x5C or 0x7C
// that is the trail byte of a double-byte character being part of its name) is held to what
// Windows itself refuses or changes, and to nothing more: control bytes, the characters
// < > " | ? * (':' is the path rules' own), a trailing dot or blank (dropped by Windows, or
// kept in a folder so that the name no longer matches), a device name with or without an
// extension (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, any case, blanks before the
// extension ignored; the console's CONIN$ and CONOUT$ as whole names), a double-byte character
// cut short (a lead byte followed by no valid trail byte, at the end of the path too), and a
// path that ends in a separator or "." (no file name: the entry would name a folder). Empty
// components and "." before the last are resolved by Windows to the folder they stand in,
// which is the same target, and are left alone.
#pragma once

enum class WindowsNameFault {
  kNone,
  kControlByte,   // a byte below 0x20
  kReservedChar,  // one of < > " | ? *
  kTrailingDot,   // a name ending in a dot or a blank
  kDeviceName,    // a device name, with or without an extension
  kBrokenCp936,   // a lead byte without its trail byte
  kNoFileName,    // the path ends in a separator or ".": it names a folder, no file
};

struct WindowsNameCheck {
  WindowsNameFault fault = WindowsNameFault::kNone;
  const char* name = nullptr;  // where the offending component starts inside the path
  int name_bytes = 0;          // and its length
};

// Checks every component of `path`, NUL-terminated; reports the first offending one.
WindowsNameCheck CheckWindowsNames(const char* path);

// A short English description of a fault, for tools ("a name ends in a dot or a blank").
const char* DescribeWindowsName(WindowsNameFault fault);
