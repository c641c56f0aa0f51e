// The demo game "Kelvaro: Tarnis" at version 0.7.178, its version 0.7.179, and the package
// between them, all made from code so every build makes the same bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

constexpr int kDemoBaseVersion = 7178;  // 0.7.178

struct DemoFile {
  std::string path;                        // relative, code page 936, backslash separated
  std::optional<std::string> old_content;  // missing before the patch
  std::string new_content;
  bool whole_file = false;  // listed with its whole content; otherwise as in-place blocks
};

// Every file of both versions, in package order: update.ini last.
std::vector<DemoFile> DemoFiles();

// The package: in-place entries for files that exist before (two of them unchanged, no
// blocks), whole-file entries for the new files, the readme and update.ini.
std::string DemoPackage();
