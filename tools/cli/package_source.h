// What apply and verify read as PACKAGE: a package file, or an installer .exe carrying one in
// its RCDATA "PATCH_DATA" (signed or not), read as inspect reads it. An installer also brings
// its own game identifier, the one its dialog checks folders against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/os/package_file.h"
#include "tools/pe/installer_stamp.h"
#include "tools/verify/game_identity.h"

class PackageSource {
 public:
  // Opens `path`. False when it cannot be read, or is an executable whose resources cannot be
  // read or that carries no package; failure() says why, in English, naming no path.
  bool Open(const std::string& path);

  const std::string& failure() const { return failure_; }
  // True when the file could not be read at all (missing, a folder, too large): not when it
  // was read and is an executable without a package.
  bool unreadable() const { return unreadable_; }

  const unsigned char* data() const;
  uint32_t size() const;

  // The file itself when PACKAGE is a package file: its mapping is what the engine applies.
  const PackageFile& file() const { return file_; }
  bool is_installer() const { return installer_.has_value(); }
  // The installer's game identifier in code page 936; valid when is_installer().
  const std::string& installer_game_id() const { return installer_game_id_; }

 private:
  PackageFile file_;
  std::optional<InstallerView> installer_;
  std::string installer_game_id_;
  std::string failure_;
  bool unreadable_ = false;
};

// The id a GAME_DIR is checked against: `given` (--game-id, validated while parsing); else an
// installer's own, what its dialog checks; else the Game of the update.ini the package in the
// opened `source` writes (GameOfPackage, from `held` when it holds the payload), else the stock
// installer's.
ChosenGameId GameIdFor(const std::optional<std::string>& given, const PackageSource& source,
                       const HeldPayload* held = nullptr);
