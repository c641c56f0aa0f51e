// Game directories for the scenarios, made with the ANSI file calls so names stay code page 936
// throughout: copies of the demo game, update.ini variants, snapshots to compare.
#pragma once

#include <map>
#include <string>

// Relative path (backslash separated) -> content, "<dir>" for a directory.
using Tree = std::map<std::string, std::string>;

// Every file and directory below `dir`.
Tree Snapshot(const std::string& dir);

// Copies the tree at `from` to `to`, which must not exist yet.
bool CopyTree(const std::string& from, const std::string& to);

// Writes `content` to `path` (the directory must exist); reads it back.
bool WriteFileBytes(const std::string& path, const std::string& content);
std::string ReadFileBytes(const std::string& path, bool* found = nullptr);

bool FileExists(const std::string& path);

// The absolute Windows form of `path` ("Z:\..." for a Unix path under Wine).
std::string FullPath(const std::string& path);

// "[Setting]" with the given lines, CR LF line ends, as update.ini.
std::string UpdateIni(const std::string& lines);
