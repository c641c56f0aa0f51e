// ReadResources: the resource directory tree of a section, flattened in directory order.
#include <algorithm>
#include <cstdio>

#include "tools/pe/pe_result.h"
#include "tools/pe/resources.h"

namespace {

constexpr uint32_t kTableHeaderSize = 16;
constexpr uint32_t kEntrySize = 8;
constexpr uint32_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000u;
const char* const kLevelNames[] = {"type", "name", "language"};

// Reads one section's tree. Offsets are relative to the start of the section; `size` is the
// part of it that the file holds and the image maps.
class TreeReader {
 public:
  TreeReader(const Bytes& file, const PeSection& section)
      : file_(file),
        base_(section.raw_offset),
        rva_(section.virtual_address),
        size_(std::min(section.raw_size, section.memory_size())),
        entries_left_(size_ / kEntrySize),
        data_left_(size_) {}

  bool Read(ResourceList* out) { return Table(0, 0, Resource(), out); }
  const std::string& why() const { return why_; }

 private:
  bool Fail(const std::string& text) {
    if (why_.empty()) why_ = text;
    return false;
  }

  bool Inside(uint64_t offset, uint64_t length) const { return Within(offset, length, size_); }

  // The table at `offset`, at `level` 0 (types), 1 (names) or 2 (languages), with the keys
  // above it already in `partial`.
  bool Table(uint32_t offset, int level, const Resource& partial, ResourceList* out) {
    if (!Inside(offset, kTableHeaderSize))
      return Fail(std::string("a ") + kLevelNames[level] + " table lies outside the section");
    const uint32_t count = uint32_t{Get16(file_, base_ + offset + 12)} + Get16(file_, base_ + offset + 14);
    if (!Inside(offset + kTableHeaderSize, uint64_t{count} * kEntrySize))
      return Fail(std::string("a ") + kLevelNames[level] + " table runs past the end of the section");
    // Every entry of a well-formed tree is read once, so more reads than the section has room
    // for entries mean tables that share or loop.
    if (count > entries_left_) return Fail("the tables refer to each other in a loop or share entries");
    entries_left_ -= count;
    const uint32_t named = Get16(file_, base_ + offset + 12);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t at = base_ + offset + kTableHeaderSize + i * kEntrySize;
      const uint32_t name_field = Get32(file_, at);
      const uint32_t target = Get32(file_, at + 4);
      ResourceKey key;
      if (!Key(name_field, level, &key)) return false;
      if (key.named != (i < named))
        return Fail(std::string("a ") + kLevelNames[level] + " table whose names and numbers are miscounted");
      Resource next = partial;
      if (level == 0) next.type = key;
      if (level == 1) next.name = key;
      if (level == 2) next.language = key.number;
      const bool subtable = (target & kHighBit) != 0;
      if (subtable != (level < 2))
        return Fail(level < 2 ? "a directory entry points at data where a table belongs"
                              : "a language entry points at a table where data belongs");
      const bool ok = subtable ? Table(target & ~kHighBit, level + 1, next, out) : Data(target, std::move(next), out);
      if (!ok) return false;
    }
    return true;
  }

  bool Key(uint32_t field, int level, ResourceKey* key) {
    if ((field & kHighBit) == 0) {
      if (field > 0xFFFF) return Fail(std::string("a ") + kLevelNames[level] + " number over 65535");
      *key = ResourceKey::Number(static_cast<uint16_t>(field));
      return true;
    }
    if (level == 2) return Fail("a language given by name");
    const uint32_t at = field & ~kHighBit;
    if (!Inside(at, 2)) return Fail("a resource name lies outside the section");
    const uint16_t length = Get16(file_, base_ + at);
    if (!Inside(at + 2, uint64_t{length} * 2)) return Fail("a resource name runs past the end of the section");
    std::u16string name;
    for (uint32_t k = 0; k < length; ++k) name += static_cast<char16_t>(Get16(file_, base_ + at + 2 + 2 * k));
    *key = ResourceKey::Name(name);
    return true;
  }

  bool Data(uint32_t offset, Resource resource, ResourceList* out) {
    if (!Inside(offset, kDataEntrySize)) return Fail("a data entry lies outside the section");
    const uint32_t rva = Get32(file_, base_ + offset);
    const uint32_t length = Get32(file_, base_ + offset + 4);
    resource.codepage = Get32(file_, base_ + offset + 8);
    if (rva < rva_ || !Inside(uint64_t{rva} - rva_, length))
      return Fail("the data of " + ResourceLabel(resource) + " lies outside the resource section");
    // The data of distinct resources never overlaps, so together it fits in the section.
    if (length > data_left_) return Fail("the data of several resources overlaps");
    data_left_ -= length;
    const size_t at = base_ + (rva - rva_);
    resource.data.assign(file_.begin() + static_cast<std::ptrdiff_t>(at),
                         file_.begin() + static_cast<std::ptrdiff_t>(at + length));
    out->push_back(std::move(resource));
    return true;
  }

  const Bytes& file_;
  const size_t base_;
  const uint32_t rva_;
  const uint32_t size_;
  uint32_t entries_left_;
  uint32_t data_left_;
  std::string why_;
};

bool SameKeys(const Resource& a, const Resource& b) {
  return a.type == b.type && a.name == b.name && a.language == b.language;
}

}  // namespace

int ReadResources(const Bytes& file, const PeSection& section, ResourceList* resources, std::string* why) {
  resources->clear();
  TreeReader reader(file, section);
  if (!reader.Read(resources)) {
    resources->clear();
    *why = "the resource directory cannot be read: " + reader.why();
    return kPeBadResources;
  }
  const ResourceList sorted = SortedResources(*resources);
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (SameKeys(sorted[i - 1], sorted[i])) {
      *why = "the resource directory lists " + ResourceLabel(sorted[i]) + " twice";
      resources->clear();
      return kPeBadResources;
    }
  }
  return kPeOk;
}
