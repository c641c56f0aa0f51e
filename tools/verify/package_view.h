// A package taken apart for inspection: every layer that can be read, and the rules it breaks.
//
// The layers are read by the engine's reader (ReadPackageLayout), the payload through verify's
// PayloadStream, and the verdict is verify's own (VerifyPackage): inspect and verify name the
// same fault in the same words. Nothing is read outside the package bytes or the decompressed
// payload, whatever the package says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/digest.h"
#include "engine/package_check.h"
#include "engine/package_format.h"

struct Problem {
  std::string rule;     // FaultId of the rule, e.g. "bad-magic", "digest", "entry-data"
  std::string message;  // English, for people
};

struct EntryView {
  uint32_t index = 0;
  uint32_t offset = 0;  // in the payload
  EntryKind kind = EntryKind::kSkip;
  std::string path;  // code page 936, up to the NUL or the end of the 260-byte field
  Digest old_md5{};
  Digest new_md5{};
  uint32_t file_size = 0;
  uint32_t data_size = 0;
  uint32_t blocks = 0;      // in-place entries: the whole block records within the data
  bool data_inside = true;  // false: the data reaches past the payload (blocks not counted)
};

struct PackageView {
  uint32_t package_size = 0;

  bool has_preamble = false;
  uint32_t magic = 0;
  uint16_t format_version = 0;
  uint16_t header_size = 0;

  bool has_header = false;
  PackageHeader header{};
  uint32_t stored_size = 0;  // bytes after the header

  // Set, saying why, when a compressed payload yields more than inspect holds in memory
  // (kMaxInspectedPayload) while the header claims more still: decompression stops there.
  std::string not_inspected;

  bool has_payload = false;  // stored or decompressed to payload_size bytes
  Digest computed_md5{};
  bool digest_matches = false;

  uint32_t entry_count = 0;                                            // entries whose head lies in the payload
  uint32_t skip_entries = 0, whole_entries = 0, in_place_entries = 0;  // of them, by kind
  std::vector<EntryView> entries;                                      // the first ones, up to the limit given

  PayloadFault fault = PayloadFault::kNone;  // the first broken rule, in the installer's order
  std::vector<Problem> errors;               // that rule named and described (at most one)
  std::vector<Problem> warnings;             // doubts: accepted, and not broken rules

  bool well_formed() const { return errors.empty(); }
};

// The largest compressed payload inspect decompresses: it holds the payload whole, so that a
// header claiming 4 GiB - 1 with a stream that really yields it (a compression bomb: bzip2
// makes 4 GiB of zeros a few kilobytes) costs no more memory than this. `verify` checks larger
// ones as a stream.
constexpr uint32_t kMaxInspectedPayload = uint32_t{256} << 20;

// `max_entries` bounds the entries kept (0: all); entries are counted whatever the bound.
PackageView InspectPackage(const unsigned char* package, uint32_t size, uint32_t max_entries);
