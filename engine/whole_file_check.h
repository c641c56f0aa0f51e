// The whole-file targets checked before the entry phase writes anything, beside the in-place
// check (target_check.h), so that a run which could not create a whole file's temporary file, or
// could not copy it over its target, refuses with the game directory untouched instead of
// stopping there with the entries before it written.
//
// For each whole-file entry, in stored order, joined to the game directory as the apply pass
// joins it:
// 1. every folder MakeDirs would ask for on the way is a folder, or can be made: a file is
//    created where the first missing one goes and removed again, which takes the same right in
//    the folder above as making the folder does;
// 2. the target is not a folder or a device, pipe or socket (the copy over it could never
//    succeed);
// 3. its ".tmp" can be created: one left by an earlier run is a regular file that opens for
//    update (it is not truncated; its read-only attribute is never cleared), a missing one is
//    created and removed again. A folder the run makes is not probed: a new folder takes any file.
// A refusal carries the entry phase's own text and code for that entry: a folder that cannot be
// made or a ".tmp" that cannot be created give text 1 with the ".tmp" path (-7), a target that
// is a folder or a device text 4 with the target path (-11).
//
// What a probe makes it removes at once, so the directory is left as it was found. A ".tmp" that
// is a link is left alone: the link walk (link_check.h) has refused it already, or the run
// follows links and replaces it itself.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "engine/package_format.h"
#include "engine/target_check.h"

// The folders MakeDirs makes during a run, as joined paths: a later entry in them is judged by
// what the run leaves there.
using MadeFolders = std::unordered_set<std::string>;

// The check entry by entry, for a walk that has the heads one at a time (the streamed run).
class WholeFileCheck {
 public:
  explicit WholeFileCheck(const char* game_dir) : game_dir_(game_dir) {}
  // The entry `e` (a head that has passed CheckPayload's rules) at `offset`, after every entry
  // before it in stored order: true when it passes, else `*refusal` filled.
  bool Entry(const PatchEntry& e, uint32_t offset, TargetRefusal* refusal);

 private:
  const char* game_dir_;
  MadeFolders made_;
};

// Checks the whole-file targets of the `payload_size` bytes at `payload`, a payload that has
// passed CheckPayload, below `game_dir`. True when each passes; else fills `*refusal` for the
// first that does not, in stored order.
bool CheckWholeFileTargets(const unsigned char* payload, uint32_t payload_size, const char* game_dir,
                           TargetRefusal* refusal);

// Both checks made before the first write, the in-place targets' (CheckTargets) and this one:
// true when every target passes, else the refusal of the first entry in stored order that fails
// either. The entry phase and the dry run both call it.
bool CheckAllTargets(const unsigned char* payload, uint32_t payload_size, const char* game_dir, TargetRefusal* refusal);
