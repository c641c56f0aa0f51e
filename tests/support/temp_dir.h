// Scratch directories and files for tests, with paths in both forms: the native one for the
// test's own file calls and the backslash one the engine takes.
#pragma once

#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& native() const { return native_; }
  // The directory as the engine gets it: backslashes on Windows, the native path elsewhere.
  const std::string& engine() const { return engine_; }

  // `rel` uses '/' as the separator.
  void Write(const std::string& rel, const std::string& content) const;
  std::string Read(const std::string& rel) const;
  bool Exists(const std::string& rel) const;
  void MakeDir(const std::string& rel) const;
  void SetReadOnly(const std::string& rel, bool read_only) const;
  bool IsReadOnly(const std::string& rel) const;

  // Every file and directory below, as "rel" -> content ("<dir>" for directories), sorted.
  std::vector<std::pair<std::string, std::string>> Snapshot() const;

 private:
  std::string native_;
  std::string engine_;
};
