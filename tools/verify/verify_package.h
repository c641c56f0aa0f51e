// Proves a package before it ships: every rule of the format and every refusal of the engine
// (VerifyPackage), then what the installer would meet in one game directory, changing nothing
// there (VerifyAgainst).
//
// Memory stays bounded whatever the package claims: the payload is decompressed a chunk at a
// time, digested and walked as it streams, and never held whole, unless the caller asks for it
// to be held for the dry run (HeldPayload, up to kMaxHeldPayload bytes); a game file is read as
// a stream beside the entry that patches it. The package bytes themselves are only read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/dir_check.h"
#include "engine/md5.h"
#include "engine/package_check.h"
#include "engine/package_format.h"
#include "tools/verify/game_identity.h"
#include "tools/verify/held_payload.h"

// Where a fault lies. Fields that do not apply are left unset (has_entry, has_block false).
struct FaultSite {
  bool has_entry = false;
  uint32_t entry_index = 0;   // from 0
  uint32_t entry_offset = 0;  // in the uncompressed payload
  std::string path;           // the entry's path field as stored (code page 936), up to its NUL
  bool has_block = false;
  uint32_t block_index = 0;  // from 0, within the entry's data
};

// One broken rule or one doubt: its id (FaultId), where, and the figures behind it in English.
struct Finding {
  PayloadFault fault = PayloadFault::kNone;
  FaultSite site;
  std::string detail;
};

struct PackageVerdict {
  uint64_t package_size = 0;
  // The rule that decides what the installer does, found by its own stages in its order: the
  // preamble and header as it reads them (any header_size that fits: the payload is then looked
  // for where it finds it), the payload's size, decoding and digest, the whole-package check of
  // every entry, the in-place target check, the entry phase. So a package whose first broken rule
  // is the build tool's own (a whole file's file_size) but which also breaks one the installer
  // checks (a path that escapes, in a later entry) has the latter here. The same as `fault` when
  // that is what the installer meets first; kNone for a well-formed package.
  PayloadFault installer_fault = PayloadFault::kNone;

  // What could be read; valid when has_header.
  bool has_header = false;
  uint16_t header_size = 0;
  PackageHeader header{};
  uint32_t stored_size = 0;  // payload bytes as stored, after the header

  // Valid when the payload could be read to its end (well formed, or a digest or entry fault).
  bool has_payload = false;
  Digest computed_md5{};
  uint32_t entry_count = 0;  // entries whose head lies in the payload
  uint32_t skip_entries = 0, whole_entries = 0, in_place_entries = 0;
  // Entries (by index, ascending) whose target file a later entry touches again.
  std::vector<uint32_t> retouched;

  Finding fault;                  // the first broken rule, in the installer's order; kNone when none
  std::vector<Finding> warnings;  // accepted by the installer, yet not how packages are written

  bool well_formed() const { return fault.fault == PayloadFault::kNone; }
};

// Called now and then with the payload bytes handled so far and the payload's size.
using VerifyProgress = std::function<void(uint64_t done, uint64_t total)>;

// Checks the `size` bytes at `bytes` as a package. Never reads outside them. A `size` over
// 4 GiB - 1 is refused (the installer's sizes are 32-bit). Without `held` the uncompressed
// payload is never held. With `held`, a payload of at most kMaxHeldPayload bytes that reads to
// its end is left there, decoded once, for VerifyAgainst; the verdict is the same either way.
PackageVerdict VerifyPackage(const unsigned char* bytes, uint64_t size, const VerifyProgress& progress = nullptr,
                             HeldPayload* held = nullptr);

// The payload (`stored_size` bytes at `stored`; a stored one must be `payload_size` bytes long)
// decoded whole into `held` by the stream the streaming check reads, so that its bytes, digest
// and trailing count are that check's; false, with nothing held, when the stream fails (the
// streaming check then says why, in its words) or the memory cannot be had.
bool HoldPayload(const unsigned char* stored, uint32_t stored_size, bool compressed, uint32_t payload_size,
                 const VerifyProgress* progress, HeldPayload* held, Digest* digest, uint32_t* trailing);

// A finding in one line of English: the fault's description, the figures behind it and where
// it lies. inspect names faults with it, verify prints the same parts.
std::string FindingText(const Finding& finding);

// ---- The dry run against a game directory ----

enum class FileStatus {
  kOk,         // the entry would apply and give a file with digest new_md5 (or it is a skip entry)
  kMissing,    // an in-place target that does not exist
  kDiffers,    // an in-place target whose digest is not old_md5
  kWouldFail,  // the installer would stop here, or the result would not have new_md5
};

// The id of a status: "ok", "missing", "differs", "would-fail".
const char* FileStatusId(FileStatus status);

struct FileReport {
  uint32_t entry_index = 0;
  std::string path;  // code page 936, as stored
  EntryKind kind = EntryKind::kSkip;
  FileStatus status = FileStatus::kOk;
  std::string problem;  // a short stable id when not ok, e.g. "not-a-file", "result-digest"
  std::string detail;   // English, for people
  bool has_found_md5 = false;
  Digest found_md5{};  // in-place: the target's digest before the entry
  bool has_result_md5 = false;
  Digest result_md5{};  // the simulated result's digest
};

struct AgainstOptions {
  std::string game_dir;                  // code page 936, as the engine takes it (backslashes on Windows)
  std::string game_id = kDefaultGameId;  // what update.ini's [Setting] Game must be (or empty), ignoring case
};

struct AgainstReport {
  bool game_dir_accepted = false;  // the dialog's check: update.ini readable, Game empty or the id
  GameDirCheck game_dir_check;     // why the check refused it, when it did
  int32_t installed_version = -1;  // update.ini's [Setting] Version; -1 when unreadable
  uint32_t base_version = 0;
  bool version_matches = false;
  std::vector<FileReport> files;  // one per entry, in stored order
  uint32_t ok = 0, missing = 0, differs = 0, would_fail = 0;
  std::string failure;  // set when the dry run itself could not be completed (English)

  bool would_apply() const { return failure.empty() && game_dir_accepted && version_matches && ok == files.size(); }
};

// What the installer would meet in `options.game_dir` with the package of `verdict`, which
// must be well formed (VerifyPackage of the same bytes). Nothing below the game directory is
// left created, written or removed (where the installer's own check before its first write tries
// whether a file can be made, what it makes it removes at once); each entry is simulated as a stream, and a file that a
// later entry touches again is carried in a scratch file outside the game directory. The payload is read from `held`
// when VerifyPackage left it there, and decoded again otherwise; the report is the same either way.
AgainstReport VerifyAgainst(const unsigned char* bytes, uint64_t size, const PackageVerdict& verdict,
                            const AgainstOptions& options, const VerifyProgress& progress = nullptr,
                            const HeldPayload* held = nullptr);
