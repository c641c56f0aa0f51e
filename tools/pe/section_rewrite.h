// Puts new content into an image's resource section: the section is laid out again at its
// place, what follows it in memory and in the file moves along, and the headers are made to
// agree (section sizes, image size, initialised data size, resource directory, checksum).
//
// Sections after the resource section (MinGW's linker puts the base relocations there) are
// moved only when nothing can refer to their addresses: the image must carry base
// relocations, none of which lies in or points into the resource section or a section after
// it, no data directory other than the resource and relocation ones may point there, and the
// image must not be signed. Otherwise the rewrite is refused with kPeCannotMove.
#pragma once

#include <string>

#include "tools/pe/pe_image.h"

// `content` is the section's new content for its unchanged address (see WriteResources).
// On success `out` is the whole new file.
int ReplaceResourceSection(const Bytes& file, const PeImage& image, size_t section_index, const Bytes& content,
                           Bytes* out, std::string* why);
