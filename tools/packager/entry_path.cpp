// ToEntryPath: conversion, then the checks of each name and of the whole path.
#include "tools/packager/entry_path.h"

#include <cstring>

#include "engine/package_check.h"
#include "engine/package_format.h"
#include "engine/windows_case.h"
#include "engine/windows_names.h"
#include "platform/platform.h"
#include "tools/os/os.h"

namespace {

// Why a UTF-8 name cannot be a name of an entry path before its code page 936 form is known,
// or null: what the engine's path rules read as a separator or a drive.
const char* NameProblem(const std::string& name) {
  if (name.find('\\') != std::string::npos)
    return "a name holds a backslash, which entry paths take as a folder separator";
  if (name.find(':') != std::string::npos)
    return "a name holds ':', which Windows file names cannot hold (it names a drive or a stream)";
  return nullptr;
}

size_t LimitOf(bool whole_file) { return whole_file ? kMaxWholeFilePath : kMaxInPlacePath; }

}  // namespace

std::string ToEntryPath(const std::string& tree_path, std::string* entry_path) {
  entry_path->clear();
  size_t begin = 0;
  for (;;) {
    size_t end = tree_path.find('/', begin);
    std::string name = tree_path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (name.empty()) return "an empty name";
    if (const char* problem = NameProblem(name)) return problem;
    std::string cp936;
    if (!Utf8ToCp936(name, &cp936)) return "a name has no code page 936 form";
    const WindowsNameCheck windows = CheckWindowsNames(cp936.c_str());
    if (windows.fault != WindowsNameFault::kNone) return DescribeWindowsName(windows.fault);
    if (cp936.size() > kMaxNameBytes)
      return "a name is longer than " + std::to_string(kMaxNameBytes) + " bytes in code page 936";
    if (!entry_path->empty()) *entry_path += '\\';
    *entry_path += cp936;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  if (entry_path->size() > kMaxInPlacePath)
    return "the path is longer than " + std::to_string(kMaxInPlacePath) + " bytes in code page 936";
  // The engine's own path rules, on the field as it will be written.
  char field[kEntryPathSize] = {};
  entry_path->copy(field, sizeof field - 1);  // fits: checked above, the NUL stays
  if (CheckEntryPath(field) != PayloadFault::kNone) return "the engine refuses the path";
  return "";
}

bool FitsEntryKind(const std::string& entry_path, bool whole_file) { return entry_path.size() <= LimitOf(whole_file); }

size_t LongestGameDir(const std::string& entry_path, bool whole_file) {
  return LimitOf(whole_file) + 1 - entry_path.size();
}

std::string FoldCase(const std::string& entry_path) { return WindowsCaseKey(entry_path.c_str()); }
