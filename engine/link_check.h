// The walk made before the first write of a run: no folder on an entry's way below the game
// directory, no target and no temporary file may be a symbolic link, junction or other reparse
// point, so that no write, attribute reset or delete of the run is led out of the game
// directory. The game directory itself may be a link: players move games with junctions.
#pragma once

#include <cstdint>

#include "engine/package_format.h"

// 1: links below the game directory are followed as the system follows them, and writes are not
// held to the game directory (`selfpatch apply --follow-links`); 0, as in the installer, by
// default. Read by ApplyPackage.
extern int follow_links;

// Walks every entry of a payload that has passed CheckPayload, joined to `game_dir` as the apply
// pass joins them: for each entry other than a skip, every folder level below `game_dir`, the
// target, and for a whole file its ".tmp". At the first link found it reports the entry phase's
// open-failure text with that path (the in-place open's text for an in-place entry, the
// temporary file's for a whole file) and returns PATCH_E_OPEN; PATCH_OK when there is none.
// Changes nothing on disk.
int RefuseLinks(const unsigned char* payload, uint32_t payload_size, const char* game_dir);

// The same walk for one entry `e` (its head, which has passed CheckPayload's rules): true when a
// link lies on its way, with the text RefuseLinks reports in `*text` and the path in `found`
// (260 bytes). Reports nothing.
bool FindLinkOnEntry(const PatchEntry& e, const char* game_dir, const char** text, char* found);
