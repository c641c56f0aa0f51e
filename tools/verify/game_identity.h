// Which game a package is for, and why a directory is not a game directory.
//
// A package carries no field for its game: the identifier lives in the update.ini that its
// last entry writes whole (build always puts NEW_DIR's update.ini there), as [Setting] Game.
// The tools read it from there, so that an installer made, or a run started, without
// --game-id checks the players' folders against the game the release was built from.
#pragma once

#include <cstdint>
#include <string>

#include "tools/verify/held_payload.h"

// The largest update.ini read out of a package; a larger last entry is taken as naming no game.
constexpr uint32_t kMaxPackageIniBytes = uint32_t{1} << 20;

struct PackageGame {
  bool has_ini = false;  // the last entry writes update.ini whole, in at most kMaxPackageIniBytes
  std::string game;      // its [Setting] Game as the installer reads it (code page 936); may be empty
};

// The game of the package in the `size` bytes at `bytes`. The payload is read from `held` when
// it holds it, and streamed otherwise (decoded again, in bounded memory). A package whose
// payload cannot be read to its last entry has no ini.
PackageGame GameOfPackage(const unsigned char* bytes, uint32_t size, const HeldPayload* held = nullptr);

// The game id to check directories against: `given` (--game-id) when there is one, else the
// package's non-empty Game, else `fallback` (the installer's own, or the stock stub's "kv").
struct ChosenGameId {
  std::string id;  // code page 936
  enum class Source { kGiven, kPackage, kFallback } source = Source::kFallback;
};
ChosenGameId ChooseGameId(const std::string* given, const PackageGame& package, const std::string& fallback);

// Why the installer's directory check refuses `dir` for `game_id`, the first reason in the
// order the check meets them; kNone when it accepts it. A null `game_id` takes any game: only
// a readable update.ini is asked for.
enum class GameDirProblem {
  kNone,
  kPathTooLong,    // dir\update.ini would not fit 259 bytes
  kNoFolder,       // nothing at the path
  kNotFolder,      // a file or other node, not a folder
  kNoIni,          // no update.ini in the folder
  kIniUnreadable,  // update.ini exists and does not open for reading
  kOtherGame,      // [Setting] Game is neither empty nor the id
};

struct GameDirCheck {
  GameDirProblem problem = GameDirProblem::kNone;
  std::string found_game;  // kOtherGame: the Game value read (code page 936)

  bool accepted() const { return problem == GameDirProblem::kNone; }
};

GameDirCheck CheckGameDirectory(const char* dir, const char* game_id);

// A stable id for scripts: "no-folder", "not-a-folder", "path-too-long", "no-update-ini",
// "update-ini-unreadable", "other-game"; null for kNone.
const char* GameDirProblemId(GameDirProblem problem);
