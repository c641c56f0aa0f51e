// ReadInstaller and StampInstaller.
#include "tools/pe/installer_stamp.h"

#include "tools/pe/pe_image.h"
#include "tools/pe/pe_result.h"
#include "tools/pe/section_rewrite.h"
#include "tools/pe/string_block.h"

// Reads and rewrites the resources by which an installer carries its package, strings and
// manifest. Both entry points parse the image through the same helper into a resource list.
// Stamping then edits that list in memory, lays a new section out from it, and parses the finished
// bytes again before handing them over. Steps are chained on a result code, so the first failure
// skips the rest and its reason stays in `why`.
const char16_t kPackageName[] = u"PATCH_DATA";

namespace {

// Language is left out of the test so that PutPackage can also notice a copy under another
// language; callers compare it themselves.
bool IsPackageSlot(const Resource& r) {
  return r.type == ResourceKey::Number(kRtRcData) && r.name == ResourceKey::Name(kPackageName);
}

bool IsStringBlock(const Resource& r) {
  return r.type == ResourceKey::Number(kRtString) && r.name == ResourceKey::Number(kInstallerStringBlock) &&
         r.language == kStringsLanguage;
}

// Each step needs the one before: the section index comes from the parsed headers, and the
// resources are read from that section.
int ReadTree(const Bytes& file, PeImage* image, size_t* section, ResourceList* resources, std::string* why) {
  int rc = ReadPeImage(file, image, why);
  if (rc == kPeOk) rc = FindResourceSection(*image, section, why);
  if (rc == kPeOk) rc = ReadResources(file, image->sections[*section], resources, why);
  return rc;
}

// Puts the package into its slot, or adds the slot in its place in the directory order.
int PutPackage(ResourceList* resources, const Bytes& package, std::string* why) {
  // This pass runs to its end before anything is changed, so a refusal leaves the list as it was.
  for (const Resource& r : *resources)
    if (IsPackageSlot(r) && r.language != kPackageLanguage) {
      *why = "the stub carries " + ResourceLabel(r) + ", which the installer could take for its package";
      return kPeNotInstaller;
    }
  for (Resource& r : *resources)
    if (IsPackageSlot(r)) {
      r.data = package;
      return kPeOk;
    }
  Resource slot;
  slot.type = ResourceKey::Number(kRtRcData);
  slot.name = ResourceKey::Name(kPackageName);
  slot.language = kPackageLanguage;
  slot.data = package;
  // A new slot lands at the end, hence the sort; replacing the data of an existing slot keeps its
  // place and needs none.
  resources->push_back(slot);
  *resources = SortedResources(*resources);
  return kPeOk;
}

int PutStrings(ResourceList* resources, const StampValues& values, std::string* why) {
  // With neither string given, a stub without the string block is accepted.
  if (!values.default_dir && !values.game_id) return kPeOk;
  for (Resource& r : *resources) {
    if (!IsStringBlock(r)) continue;
    if ((values.default_dir && !SetBlockString(&r.data, 0, *values.default_dir)) ||
        (values.game_id && !SetBlockString(&r.data, 1, *values.game_id))) {
      *why = "the stub's " + ResourceLabel(r) + " is not a whole block of sixteen strings";
      return kPeNotInstaller;
    }
    return kPeOk;
  }
  *why =
      "the stub has no string table block 1 in language 2052, where the installer keeps its default directory "
      "and game identifier";
  return kPeNotInstaller;
}

int PutManifest(ResourceList* resources, const StampValues& values, std::string* why) {
  if (!values.manifest) return kPeOk;
  bool found = false;
  // No break here: manifest 1 may exist in several languages, and each copy gets the same data.
  for (Resource& r : *resources)
    if (r.type == ResourceKey::Number(kRtManifest) && r.name == ResourceKey::Number(1)) {
      r.data = *values.manifest;
      found = true;
    }
  if (!found) *why = "the stub has no manifest 1, where the execution level is requested";
  return found ? kPeOk : kPeNotInstaller;
}

}  // namespace

int ReadInstaller(const Bytes& file, InstallerView* view, std::string* why) {
  *view = InstallerView();
  PeImage image;
  size_t section = 0;
  const int rc = ReadTree(file, &image, &section, &view->resources, why);
  if (rc != kPeOk) return rc;
  for (size_t i = 0; i < view->resources.size(); ++i) {
    const Resource& r = view->resources[i];
    if (IsPackageSlot(r) && r.language == kPackageLanguage) view->package_index = static_cast<int>(i);
    if (IsStringBlock(r))
      view->has_strings = BlockString(r.data, 0, &view->default_dir) && BlockString(r.data, 1, &view->game_id);
  }
  // Slot 4 exists only when the image declares at least five directories; otherwise offset and
  // size stay 0.
  if (image.directories.size() > kDirSecurity) {
    view->signature_offset = image.directories[kDirSecurity].rva;  // a file offset for this slot
    view->signature_size = image.directories[kDirSecurity].size;
  }
  return kPeOk;
}

int StampInstaller(const Bytes& stub, const StampValues& values, Bytes* out, std::string* why) {
  PeImage image;
  size_t section = 0;
  ResourceList resources;
  int rc = ReadTree(stub, &image, &section, &resources, why);
  if (rc == kPeOk) rc = PutPackage(&resources, *values.package, why);
  if (rc == kPeOk) rc = PutStrings(&resources, values, why);
  if (rc == kPeOk) rc = PutManifest(&resources, values, why);
  if (rc != kPeOk) return rc;
  const PeSection& rs = image.sections[section];
  // The section's virtual address goes in because resource data entries hold image-relative
  // addresses, not offsets within the section.
  rc = ReplaceResourceSection(stub, image, section, WriteResources(resources, rs.virtual_address), out, why);
  if (rc != kPeOk) return rc;

  // Read back what was written: the same resources, and a checksum that holds.
  PeImage written;
  ResourceList read_back;
  std::string detail;
  // ReadTree must come first, since the checksum is located through the header offset it fills in.
  // The expected list is sorted so that both sides are in directory order when compared.
  if (ReadTree(*out, &written, &section, &read_back, &detail) != kPeOk || read_back != SortedResources(resources) ||
      Get32(*out, written.optional_offset + kOptCheckSum) != PeChecksum(*out, written.optional_offset + kOptCheckSum)) {
    // Emptied so that a caller cannot go on with an image that failed the check.
    out->clear();
    *why = "the rewritten image did not read back as written" + (detail.empty() ? "" : ": " + detail);
    return kPeBadResources;
  }
  return kPeOk;
}
