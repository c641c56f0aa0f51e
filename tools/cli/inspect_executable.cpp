// InspectExecutable, in text and in JSON.
#include "tools/cli/inspect_executable.h"

#include <cinttypes>
#include <cstdio>

#include "tools/cli/display.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/inspect_json.h"
#include "tools/cli/inspect_output.h"
#include "tools/pe/installer_stamp.h"
#include "tools/pe/utf16.h"
#include "tools/verify/package_view.h"

namespace {

// Reports on an installer executable as text or as one JSON document. InspectExecutable has
// ReadInstaller fill an InstallerView, runs InspectPackage on the carried resource if there is
// one, and settles the exit status before choosing the output form, so both forms return the same
// status. Resource keys are either names or numbers: here names are quoted, which keeps a resource
// named "2" apart from number 2.
std::string KeyText(const ResourceKey& key) {
  return key.named ? "\"" + DisplayUtf8(Utf16ToUtf8(key.name)) + "\"" : std::to_string(key.number);
}

// The JSON type tells a name from a number. The name goes in without DisplayUtf8, since the JSON
// writer does its own escaping.
json KeyJson(const ResourceKey& key) { return key.named ? json(Utf16ToUtf8(key.name)) : json(key.number); }

void PrintText(const InstallerView& view, const std::string& name, uint64_t size) {
  std::printf("executable      %s (%" PRIu64 " bytes)\n", name.c_str(), size);
  std::printf("resources       %zu\n", view.resources.size());
  std::printf("  %-12s  %-14s  %8s  %8s  %10s\n", "type", "name", "language", "codepage", "size");
  for (const Resource& r : view.resources)
    std::printf("  %-12s  %-14s  %8u  %8" PRIu32 "  %10zu\n", TypeLabel(r.type).c_str(), KeyText(r.name).c_str(),
                r.language, r.codepage, r.data.size());
  if (view.has_strings) {
    std::printf("default dir     %s\n", DisplayUtf8(Utf16ToUtf8(view.default_dir)).c_str());
    std::printf("game id         %s\n", DisplayUtf8(Utf16ToUtf8(view.game_id)).c_str());
  } else {
    std::printf("strings         none: no string table block 1 in language 2052 holding strings 0 and 1\n");
  }
  if (view.signature_size == 0)
    std::printf("signature       none\n");
  else
    std::printf("signature       %" PRIu32 " bytes at offset %" PRIu32 " (not verified here: osslsigncode verify)\n",
                view.signature_size, view.signature_offset);
  // Only the absence is reported here; a package that is present gets its own report from
  // InspectExecutable after this one.
  if (view.package_index < 0) std::printf("package         none: no RCDATA \"PATCH_DATA\" in language 0\n");
}

// Starting from json::array() makes an executable without resources give [] and not null.
json ResourcesJson(const InstallerView& view) {
  json list = json::array();
  for (const Resource& r : view.resources)
    list.push_back({{"type", KeyJson(r.type)},
                    {"type_name", TypeLabel(r.type)},
                    {"name", KeyJson(r.name)},
                    {"language", r.language},
                    {"codepage", r.codepage},
                    {"size", r.data.size()}});
  return list;
}

}  // namespace

bool LooksLikeExecutable(const unsigned char* bytes, uint32_t size) {
  // The size is tested first, so the two bytes are not read from a shorter or empty file.
  return size >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
}

int InspectExecutable(const std::vector<unsigned char>& bytes, const std::string& name, bool as_json,
                      uint32_t max_entries) {
  InstallerView view;
  std::string why;
  // On failure the reason goes to stderr and stdout stays empty, in JSON mode too.
  if (ReadInstaller(bytes, &view, &why) != 0) {
    std::fprintf(stderr, "selfpatch inspect: %s: %s\n", name.c_str(), why.c_str());
    return kExitStubRefused;
  }
  const std::string package_name = name + ":PATCH_DATA";
  PackageView package;
  // A negative index means no package is carried; `package` then keeps its initial state and must
  // not be reported.
  if (view.package_index >= 0) {
    const Bytes& data = view.resources[view.package_index].data;
    package = InspectPackage(data.data(), static_cast<uint32_t>(data.size()), max_entries);
  }
  const bool carries = view.package_index >= 0;
  // `carries` comes first because well_formed() of a package that was not inspected says nothing
  // about this executable.
  const int status = carries && package.well_formed() ? 0 : kExitMalformed;

  if (as_json) {
    // Missing values are written as null, so the document has the same keys for every executable
    // that could be read.
    json doc = {{"executable", name},
                {"size", bytes.size()},
                {"resources", ResourcesJson(view)},
                {"default_dir", view.has_strings ? json(Utf16ToUtf8(view.default_dir)) : json(nullptr)},
                {"game_id", view.has_strings ? json(Utf16ToUtf8(view.game_id)) : json(nullptr)},
                {"signature", view.signature_size == 0
                                  ? json(nullptr)
                                  : json({{"offset", view.signature_offset}, {"size", view.signature_size}})},
                {"package", carries ? InspectJsonDocument(package, package_name) : json(nullptr)}};
    // The name comes from the caller and may not be valid UTF-8; the replace handler substitutes
    // the bad bytes, where the default would throw.
    std::printf("%s\n", doc.dump(2, ' ', false, json::error_handler_t::replace).c_str());
    return status;
  }
  PrintText(view, name, bytes.size());
  if (carries) {
    std::printf("\n");
    PrintInspectText(package, package_name, stdout);
  }
  return status;
}
