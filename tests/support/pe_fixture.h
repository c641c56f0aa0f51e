// Small PE32 i386 images built in memory for the resource rewriter's tests: code, resources
// and base relocations, laid out the way MinGW's linker lays out the installer.
#pragma once

#include "tools/pe/resources.h"

struct PeFixtureOptions {
  bool relocations = true;              // a .reloc section after the resources, and its directory
  bool pointer_into_resources = false;  // the relocated address in .text points into .rsrc
};

// The image with `resources` in its .rsrc section.
Bytes MakePeFixture(const ResourceList& resources, const PeFixtureOptions& options = {});

// The image with `section` as the content of its .rsrc section (at address 0x2000), whatever
// it holds.
Bytes MakePeFixtureWithSection(const Bytes& section, const PeFixtureOptions& options = {});

// The installer's resources, in their directory order: icon 1, dialog 101, string block 1
// holding `default_dir` and `game_id`, group icon 103, manifest 1 (contents are stand-ins of
// the right sizes).
ResourceList InstallerLikeResources(const std::u16string& default_dir = u"D:\\Kelvaro\\Tarnis",
                                    const std::u16string& game_id = u"kv");

// A string block of sixteen strings, the first ones given.
Bytes StringBlockOf(const std::vector<std::u16string>& strings);
