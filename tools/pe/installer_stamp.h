// The installer's own resources: the package slot RCDATA "PATCH_DATA" (language 0) and, in
// string table block 1 (language 2052), string 0, the default game directory, and string 1,
// the game identifier. A stamp puts a package and, where given, new strings into a stub (an
// installer with or without a package) and leaves every other resource byte for byte as it
// was, in its place in the directory. Stamping a stamped installer gives the same bytes as
// stamping its stub with the same values: the section is always laid out from the resources
// alone.
#pragma once

#include <optional>
#include <string>

#include "tools/pe/pe_bytes.h"
#include "tools/pe/resources.h"

constexpr uint16_t kPackageLanguage = 0;
constexpr uint16_t kStringsLanguage = 2052;
constexpr uint16_t kInstallerStringBlock = 1;  // string ids 0 to 15
extern const char16_t kPackageName[];          // u"PATCH_DATA"

struct StampValues {
  const Bytes* package = nullptr;  // required
  std::optional<std::u16string> default_dir;
  std::optional<std::u16string> game_id;
  std::optional<Bytes> manifest;  // replaces the data of every manifest 1 (RT_MANIFEST)
};

// What an installer carries.
struct InstallerView {
  ResourceList resources;    // in directory order
  int package_index = -1;    // of RCDATA "PATCH_DATA" language 0 in `resources`, -1: none
  bool has_strings = false;  // block 1 in language 2052 holds strings 0 and 1
  std::u16string default_dir;
  std::u16string game_id;
  // The certificate table (an Authenticode signature) the security directory names: its file
  // offset and size, 0 and 0 when the image carries none. Its validity is not checked here.
  uint32_t signature_offset = 0;
  uint32_t signature_size = 0;
};

// Reads the headers and the resources of `file`: the reader's result codes (pe_result.h).
int ReadInstaller(const Bytes& file, InstallerView* view, std::string* why);

// The stub with the values put in, as a whole file in `out`. Fails with the reader's codes,
// kPeCannotMove (see section_rewrite.h), or kPeNotInstaller when strings are given and the stub
// has no string block to hold them, when a manifest is given and the stub has none, or when it also carries
// "PATCH_DATA" in another language (which the installer could find instead of the new package). The result is read back
// and checked before it is returned.
int StampInstaller(const Bytes& stub, const StampValues& values, Bytes* out, std::string* why);
