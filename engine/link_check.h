// The walk made before the first write of a run: no folder on an entry's way below the game
// directory, no target and no temporary file may be a symbolic link, junction or other reparse
// point, so that no write, attribute reset or delete of the run is led out of the game
// directory. The game directory itself may be a link: players move games with junctions.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "engine/package_format.h"

// 1: links below the game directory are followed as the system follows them, and writes are not
// held to the game directory (`selfpatch apply --follow-links`); 0, as in the installer, by
// default. Read by ApplyPackage.
extern int follow_links;

// Walks every entry of a payload that has passed CheckPayload, joined to `game_dir` as the apply
// pass joins them: for each entry other than a skip, every folder level below `game_dir` (each
// once per run), the target, and for a whole file its ".tmp". At the first link found, or at a
// target that has more than one name (a hard link), it reports the entry phase's
// open-failure text with that path (the in-place open's text for an in-place entry, the
// temporary file's for a whole file) and returns PATCH_E_OPEN; PATCH_OK when there is none.
// Changes nothing on disk.
int RefuseLinks(const unsigned char* payload, uint32_t payload_size, const char* game_dir);

// Folders (joined paths) a walk has found to be no link, so that each is looked at once per run.
using FolderSet = std::unordered_set<std::string>;

// The same walk for one entry `e` (its head, which has passed CheckPayload's rules): true when a
// link, or a target with other names, lies on its way, with the text RefuseLinks reports in
// `*text` and the path in `found` (260 bytes). Folders in `*seen` are not looked at again and
// those looked at join them; a null `seen` looks at every folder. Reports nothing.
bool FindLinkOnEntry(const PatchEntry& e, const char* game_dir, const char** text, char* found,
                     FolderSet* seen = nullptr);
