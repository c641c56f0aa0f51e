// ToEntryPath: conversion, then the checks of each name and of the whole path.
#include "tools/packager/entry_path.h"

#include <cstring>

#include "engine/package_check.h"
#include "engine/package_format.h"
#include "platform/platform.h"
#include "tools/os/build_fs.h"

namespace {

// Names Windows gives to devices in every folder, with or without an extension.
bool IsDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* d : kDevices)
    if (base == d) return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

// Why a UTF-8 name cannot be a file name on Windows, or null. ASCII bytes never occur inside
// a multi-byte UTF-8 character, so the checks go byte by byte.
const char* NameProblem(const std::string& name) {
  for (unsigned char c : name) {
    if (c == '\\') return "a name holds a backslash, which entry paths take as a folder separator";
    if (c < 0x20 || std::strchr("<>:\"|?*", c) != nullptr)
      return "a name holds a character that Windows file names cannot hold";
  }
  if (name.back() == '.' || name.back() == ' ') return "a name ends in a dot or a blank, which Windows drops";
  if (IsDeviceName(name)) return "a name is a Windows device name";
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

std::string FoldCase(const std::string& entry_path) {
  std::string out = entry_path;
  for (size_t i = 0; i < out.size();) {
    int n = PlatformCharBytes(out.c_str() + i);
    if (n == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    i += static_cast<size_t>(n);
  }
  return out;
}
