// A private scratch directory outside the game directory, made on first use and removed with
// everything in it when the owner goes.
#pragma once

#include <filesystem>
#include <string>

class ScratchDir {
 public:
  ScratchDir() = default;
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // A fresh file name inside the directory, as a path the platform layer opens; empty when
  // the directory cannot be made.
  std::string NewFile();

 private:
  std::filesystem::path dir_;
  unsigned next_ = 0;
};
