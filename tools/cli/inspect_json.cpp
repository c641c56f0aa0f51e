// PrintInspectJson, on nlohmann-json. Empty digests and values that could not be read are null.
#include <nlohmann/json.hpp>

#include "engine/digest.h"
#include "tools/cli/display.h"
#include "tools/cli/inspect_json.h"
#include "tools/cli/inspect_output.h"
#include "tools/cli/json_vocabulary.h"

namespace {

// Builds the JSON report of an inspected package from its PackageView. InspectJsonDocument lays
// out the keys and fills in the parts the view's has_ flags vouch for, using the small converters
// for header, entries and problems. It returns the document without printing it, so that the
// executable report can nest it; PrintInspectJson writes it out alone.
json DigestJson(const Digest& digest) { return IsEmptyDigest(digest.data()) ? json(nullptr) : json(DigestHex(digest)); }

json ProblemsJson(const std::vector<Problem>& problems) {
  // Begun as an array so that no problems gives [] and not null.
  json list = json::array();
  for (const Problem& p : problems) list.push_back({{"rule", p.rule}, {"message", p.message}});
  return list;
}

json HeaderJson(const PackageView& view) {
  const PackageHeader& h = view.header;
  // stored_size is set to null here to hold its place in the key order until it is known.
  json header = {{"base_version", h.base_version},
                 {"base_version_text", VersionText(h.base_version)},
                 {"flags", h.flags},
                 {"compressed", (h.flags & kFlagCompressed) != 0},
                 {"payload_size", h.payload_size},
                 {"payload_md5", DigestJson(DigestFrom(h.payload_md5))},
                 {"stored_size", nullptr}};
  // The subtraction is unsigned, so package_size must be at least kPreambleSize. A header_size
  // larger than what follows the preamble leaves stored_size null.
  if (view.header_size <= view.package_size - kPreambleSize) header["stored_size"] = view.stored_size;
  return header;
}

json EntryJson(const EntryView& e) {
  // 0 means an in-place entry without a whole block record; null means the blocks were not
  // counted, for another kind or for data that runs past the payload.
  json blocks = e.kind == EntryKind::kInPlace && e.data_inside ? json(e.blocks) : json(nullptr);
  return {{"index", e.index},
          {"offset", e.offset},
          {"kind", KindName(e.kind)},
          {"path", DisplayPath(e.path)},
          {"file_size", e.file_size},
          {"data_size", e.data_size},
          {"blocks", blocks},
          {"old_md5", DigestJson(e.old_md5)},
          {"new_md5", DigestJson(e.new_md5)}};
}

}  // namespace

json InspectJsonDocument(const PackageView& view, const std::string& name) {
  // Every key that depends on how far reading got starts as null, or [] for the entries. A package
  // cut short thus keeps the same keys, and later assignments replace values without moving them
  // in the ordered document.
  json doc = {{"package", name},         {"package_size", view.package_size},
              {"magic", nullptr},        {"format_version", nullptr},
              {"header_size", nullptr},  {"header", nullptr},
              {"payload", nullptr},      {"entry_count", nullptr},
              {"entry_counts", nullptr}, {"entries", json::array()}};
  if (view.has_preamble) {
    doc["magic"] = MagicText(view.magic);
    doc["format_version"] = view.format_version;
    doc["header_size"] = view.header_size;
  }
  if (view.has_header) doc["header"] = HeaderJson(view);
  if (view.has_payload) {
    doc["payload"] = {{"md5", DigestJson(view.computed_md5)}, {"digest_matches", view.digest_matches}};
    doc["entry_count"] = view.entry_count;
    // These counts cover the package, not just the entries listed below.
    doc["entry_counts"] = EntryCounts(view.whole_entries, view.in_place_entries, view.skip_entries);
    for (const EntryView& e : view.entries) doc["entries"].push_back(EntryJson(e));
  }
  // True when a limit held entries back: 10 kept of 25 counted, for example.
  doc["entries_truncated"] = view.entries.size() < view.entry_count;
  // A payload left alone is neither well formed nor malformed as far as inspect knows.
  doc["well_formed"] = view.well_formed() && !view.not_inspected.empty() ? json(nullptr) : json(view.well_formed());
  doc["payload_not_inspected"] = view.not_inspected.empty() ? json(nullptr) : json(view.not_inspected);
  doc["errors"] = ProblemsJson(view.errors);
  doc["warnings"] = ProblemsJson(view.warnings);
  return doc;
}

void PrintInspectJson(const PackageView& view, const std::string& name, FILE* out) {
  const json doc = InspectJsonDocument(view, name);
  // Text that is not valid UTF-8 (a command-line name, say) is replaced, never thrown over.
  std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace);
  std::fprintf(out, "%s\n", text.c_str());
}
