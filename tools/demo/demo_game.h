// The demo game "Kelvaro: Tarnis" at version 0.7.178 and at its version 0.7.179, made from
// code so every build makes the same bytes; the package between them is the builder's.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct DemoFile {
  std::string path;                        // relative, code page 936, backslash separated
  std::optional<std::string> old_content;  // missing before the patch
  std::string new_content;
};

// Every file of both versions. What the builder makes of them (with unchanged files kept):
// in-place blocks for the grown executable and world data, two unchanged files listed without
// data, the readme whole (it gets shorter), a new file in a new folder whole, update.ini last.
std::vector<DemoFile> DemoFiles();
