// WriteResources, the directory order and the labels of resources.
#include <algorithm>

#include "tools/pe/resources.h"
#include "tools/pe/utf16.h"

namespace {

constexpr uint32_t kTableHeaderSize = 16;
constexpr uint32_t kEntrySize = 8;
constexpr uint32_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint32_t kDataAlignment = 8;

struct NameGroup {
  const ResourceKey* key;
  std::vector<const Resource*> languages;
};
struct TypeGroup {
  const ResourceKey* key;
  std::vector<NameGroup> names;
};

// The sorted list as the tree of its tables.
std::vector<TypeGroup> Group(const ResourceList& sorted) {
  std::vector<TypeGroup> types;
  for (const Resource& r : sorted) {
    if (types.empty() || *types.back().key != r.type) types.push_back({&r.type, {}});
    std::vector<NameGroup>& names = types.back().names;
    if (names.empty() || *names.back().key != r.name) names.push_back({&r.name, {}});
    names.back().languages.push_back(&r);
  }
  return types;
}

uint32_t TableSize(size_t entries) { return kTableHeaderSize + kEntrySize * static_cast<uint32_t>(entries); }

// Writes tables, names, data entries and data into one buffer; the positions are worked out
// in the same order as they are written.
class SectionWriter {
 public:
  explicit SectionWriter(uint32_t rva) : rva_(rva) {}

  Bytes Write(const std::vector<TypeGroup>& types) {
    // Positions of the tables: root, types, names.
    uint32_t at = TableSize(types.size());
    std::vector<uint32_t> type_tables, name_tables;
    for (const TypeGroup& t : types) {
      type_tables.push_back(at);
      at += TableSize(t.names.size());
    }
    for (const TypeGroup& t : types)
      for (const NameGroup& n : t.names) {
        name_tables.push_back(at);
        at += TableSize(n.languages.size());
      }
    // Names, in the order their entries come.
    names_at_ = at;
    for (const TypeGroup& t : types) {
      ReserveName(*t.key, &at);
      for (const NameGroup& n : t.names) ReserveName(*n.key, &at);
    }
    at = static_cast<uint32_t>(AlignUp(at, 4));
    const uint32_t data_entries = at;
    size_t resource_count = 0;
    for (const TypeGroup& t : types)
      for (const NameGroup& n : t.names) resource_count += n.languages.size();
    at += kDataEntrySize * static_cast<uint32_t>(resource_count);
    out_.assign(at, 0);

    // The tables.
    next_name_ = names_at_;
    uint32_t next_data_entry = data_entries;
    std::vector<std::pair<uint32_t, uint32_t>> type_entries, name_entries, language_entries;
    WriteTableHeader(0, types.size(), [&](size_t i) { return types[i].key->named; });
    size_t name_index = 0;
    for (size_t ti = 0; ti < types.size(); ++ti) {
      WriteEntry(0, ti, *types[ti].key, type_tables[ti] | kHighBit);
      const TypeGroup& t = types[ti];
      WriteTableHeader(type_tables[ti], t.names.size(), [&](size_t i) { return t.names[i].key->named; });
      for (size_t ni = 0; ni < t.names.size(); ++ni, ++name_index) {
        WriteEntry(type_tables[ti], ni, *t.names[ni].key, name_tables[name_index] | kHighBit);
        const NameGroup& n = t.names[ni];
        WriteTableHeader(name_tables[name_index], n.languages.size(), [](size_t) { return false; });
        for (size_t li = 0; li < n.languages.size(); ++li) {
          WriteEntry(name_tables[name_index], li, ResourceKey::Number(n.languages[li]->language), next_data_entry);
          AppendData(next_data_entry, *n.languages[li]);
          next_data_entry += kDataEntrySize;
        }
      }
    }
    return std::move(out_);
  }

 private:
  void ReserveName(const ResourceKey& key, uint32_t* at) {
    if (key.named) *at += 2 + 2 * static_cast<uint32_t>(key.name.size());
  }

  template <typename IsNamed>
  void WriteTableHeader(uint32_t at, size_t count, IsNamed is_named) {
    uint16_t named = 0;
    for (size_t i = 0; i < count; ++i) named += is_named(i) ? 1 : 0;
    Put16(&out_, at + 12, named);
    Put16(&out_, at + 14, static_cast<uint16_t>(count - named));
  }

  // Entry `index` of the table at `table`, pointing at `target`; a name goes to the names area.
  void WriteEntry(uint32_t table, size_t index, const ResourceKey& key, uint32_t target) {
    const uint32_t at = table + kTableHeaderSize + kEntrySize * static_cast<uint32_t>(index);
    if (key.named) {
      Put32(&out_, at, next_name_ | kHighBit);
      Put16(&out_, next_name_, static_cast<uint16_t>(key.name.size()));
      for (size_t k = 0; k < key.name.size(); ++k) Put16(&out_, next_name_ + 2 + 2 * k, key.name[k]);
      next_name_ += 2 + 2 * static_cast<uint32_t>(key.name.size());
    } else {
      Put32(&out_, at, key.number);
    }
    Put32(&out_, at + 4, target);
  }

  void AppendData(uint32_t entry, const Resource& r) {
    out_.resize(AlignUp(out_.size(), kDataAlignment), 0);
    Put32(&out_, entry, rva_ + static_cast<uint32_t>(out_.size()));
    Put32(&out_, entry + 4, static_cast<uint32_t>(r.data.size()));
    Put32(&out_, entry + 8, r.codepage);
    out_.insert(out_.end(), r.data.begin(), r.data.end());
  }

  const uint32_t rva_;
  uint32_t names_at_ = 0;
  uint32_t next_name_ = 0;
  Bytes out_;
};

}  // namespace

bool KeyBefore(const ResourceKey& a, const ResourceKey& b) {
  if (a.named != b.named) return a.named;
  return a.named ? a.name < b.name : a.number < b.number;
}

ResourceList SortedResources(const ResourceList& resources) {
  ResourceList sorted = resources;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Resource& a, const Resource& b) {
    if (a.type != b.type) return KeyBefore(a.type, b.type);
    if (a.name != b.name) return KeyBefore(a.name, b.name);
    return a.language < b.language;
  });
  return sorted;
}

Bytes WriteResources(const ResourceList& resources, uint32_t section_rva) {
  const ResourceList sorted = SortedResources(resources);
  return SectionWriter(section_rva).Write(Group(sorted));
}

std::string TypeLabel(const ResourceKey& type) {
  if (type.named) return "\"" + Utf16ToUtf8(type.name) + "\"";
  switch (type.number) {
    case kRtIcon:
      return "ICON";
    case kRtDialog:
      return "DIALOG";
    case kRtString:
      return "STRING";
    case kRtRcData:
      return "RCDATA";
    case kRtGroupIcon:
      return "GROUP_ICON";
    case kRtManifest:
      return "MANIFEST";
  }
  return std::to_string(type.number);
}

std::string ResourceLabel(const Resource& r) {
  const std::string name = r.name.named ? "\"" + Utf16ToUtf8(r.name.name) + "\"" : std::to_string(r.name.number);
  return TypeLabel(r.type) + " " + name + " language " + std::to_string(r.language);
}
