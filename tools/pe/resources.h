// The resources of an image as a flat list in directory order, read from and written to the
// three-level resource directory (type, name, language) of a resource section.
//
// The writer lays a section out as: every directory table (root, then one per type, then one
// per type and name, each table's entries right after it), the names, the data entries, then
// each resource's data on an 8-byte boundary. The directories' time stamps and versions are
// written as zero. Reading a section this writer wrote gives back the list it was given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pe/pe_bytes.h"
#include "tools/pe/pe_image.h"

// A type or a name: a number, or a UTF-16 text.
struct ResourceKey {
  bool named = false;
  uint16_t number = 0;
  std::u16string name;

  static ResourceKey Number(uint16_t n) { return {false, n, {}}; }
  static ResourceKey Name(const std::u16string& text) { return {true, 0, text}; }
  bool operator==(const ResourceKey& o) const { return named == o.named && number == o.number && name == o.name; }
  bool operator!=(const ResourceKey& o) const { return !(*this == o); }
};

// The directory order: names before numbers, names by their UTF-16 units, numbers ascending.
bool KeyBefore(const ResourceKey& a, const ResourceKey& b);

struct Resource {
  ResourceKey type;
  ResourceKey name;
  uint16_t language = 0;
  uint32_t codepage = 0;  // as the data entry records it
  Bytes data;

  bool operator==(const Resource& o) const {
    return type == o.type && name == o.name && language == o.language && codepage == o.codepage && data == o.data;
  }
};

using ResourceList = std::vector<Resource>;

// Resource types by number.
constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtDialog = 5;
constexpr uint16_t kRtString = 6;
constexpr uint16_t kRtRcData = 10;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint16_t kRtManifest = 24;

// Reads the resource directory at the start of `section` of `file`. kPeBadResources, with `why`
// set, when a table, name, data entry or data lies outside the section, the tree is not three
// levels deep, a resource is listed twice, or the tree names implausibly many resources.
int ReadResources(const Bytes& file, const PeSection& section, ResourceList* resources, std::string* why);

// The content of a resource section at `section_rva` holding `resources`, which are written in
// directory order (a stable sort, so a list read from a well-formed section keeps its order).
// Unpadded; the caller pads it to the file alignment.
Bytes WriteResources(const ResourceList& resources, uint32_t section_rva);

// The list in directory order (stable).
ResourceList SortedResources(const ResourceList& resources);

// The type, name and language of a resource, e.g. "RCDATA \"PATCH_DATA\" language 0", for messages.
std::string ResourceLabel(const Resource& resource);

// "ICON", "DIALOG", ... for the standard types; the number otherwise.
std::string TypeLabel(const ResourceKey& type);
