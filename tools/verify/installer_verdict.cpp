// InstallerVerdictOf: each rule of the fault list against the installer's steps.
#include "tools/verify/installer_verdict.h"

#include "engine/result_codes.h"

namespace {

// Translates a payload fault into what the installer does about it: the action, the stage that
// meets the fault, the result code and a text on the effect. The mapping is one switch that keeps
// no state and never looks at the package, so the caller must pass the fault that the installer
// would meet first. Refuses and Applies build the two common kinds of verdict, and
// InstallerActionId gives the action a word for output.
constexpr const char* kHeaderStage = "the preamble and header check";
constexpr const char* kPayloadStage = "the payload check, after the version check";
constexpr const char* kWholeStage = "the whole-package check, before the first write";

// The verdict keeps the two pointers without copying the text, so stage and effect must be string
// literals or otherwise outlive it.
InstallerVerdict Refuses(const char* stage, int code, const char* effect) {
  return {InstallerAction::kRefuses, stage, code, effect};
}

// An applying verdict has no stage and code 0, which is how InstallerVerdict describes a run that
// nothing stops.
InstallerVerdict Applies(const char* effect) { return {InstallerAction::kApplies, "", 0, effect}; }

}  // namespace

InstallerVerdict InstallerVerdictOf(PayloadFault fault) {
  switch (fault) {
    case PayloadFault::kNone:
      return Applies("the package applies where the game directory holds its base version");
    case PayloadFault::kPackageTooLarge:
      return Refuses("loading the package", PATCH_E_RESOURCE, "no package of that size can be held");
    case PayloadFault::kShortPackage:
    case PayloadFault::kBadMagic:
    case PayloadFault::kFormatVersion:
    case PayloadFault::kShortHeader:
    case PayloadFault::kHeaderSizePastEnd:
      return Refuses(kHeaderStage, PATCH_E_FORMAT, "the format text <-2>");
    // Unlike kHeaderSizePastEnd above, an odd header size that still lies within the package does
    // not stop the installer.
    case PayloadFault::kHeaderSize:
      return Applies("the installer takes its 28 header bytes and the payload after header_size bytes");
    case PayloadFault::kStoredSize:
      return Refuses(kPayloadStage, PATCH_E_SIZE, "the data text <-5>");
    case PayloadFault::kUnpack:
      return Refuses(kPayloadStage, PATCH_E_UNPACK, "the unpack text <-4>");
    case PayloadFault::kDigest:
      return Refuses(kPayloadStage, PATCH_E_DIGEST, "the digest text <-3>");
    case PayloadFault::kEntryHead:
    case PayloadFault::kEntryData:
    case PayloadFault::kPathNotTerminated:
    case PayloadFault::kBlocks:
    case PayloadFault::kPathTooLong:
    case PayloadFault::kPathEscapes:
    case PayloadFault::kPathIsGameDir:
    case PayloadFault::kPathLeadingSeparator:
      return Refuses(kWholeStage, PATCH_E_FORMAT, "the format text <-2>");
    // Met at the same stage as the other path rules, but with the code of a failed open rather
    // than of a bad format, hence its own case.
    case PayloadFault::kWindowsName:
      return Refuses(kWholeStage, PATCH_E_OPEN, "the text of the entry's first open, with its path <-7>");
    case PayloadFault::kBlocksPastFileSize:
      // Blocks that follow once file_size is reached are never read, and such an entry passes
      // where its result has new_md5; a running position past file_size never does.
      return Refuses("the in-place target check, before the first write", PATCH_E_UPDATE,
                     "a result longer than file_size is no result the package records: the update text <-7> for "
                     "the target (blocks after file_size is reached are not read, and pass where the result has "
                     "new_md5)");
    // The one verdict where files have already been changed when the run stops, so neither helper
    // fits. Its code is the same PATCH_E_UPDATE as for kBlocksPastFileSize; only the action and
    // stage tell the two apart.
    case PayloadFault::kSeekRange:
      return {InstallerAction::kStopsAtEntry, "the entry phase, at this entry's blocks", PATCH_E_UPDATE,
              "the entries before it are written; the 32-bit runtime's seek fails (the update text <-7>), or with "
              "a skip over 2 GiB - 1 lands before the position and writes the wrong bytes"};
    // This fault and the digest one below break rules on how packages are written, which the
    // installer does not enforce for whole-file entries.
    case PayloadFault::kWholeFileSize:
      return Applies("the file gets the entry's data_size bytes, whatever file_size says");
    case PayloadFault::kWholeFileDigest:
      return Applies("the file gets the entry's data; new_md5 is never compared");
    case PayloadFault::kBaseVersion:
      return Refuses("the version check", PATCH_E_VERSION,
                     "the version text <-10>: no update.ini version reads as this number");
    case PayloadFault::kTrailingBytes:
      return Applies("the bytes after the stream are not read");
    case PayloadFault::kOverInstallerLimit:
      return Applies(
          "its payload applies whatever its size, yet make-installer writes an installer carrying it only with "
          "--allow-large, and Windows may not start one that large");
  }
  // A fault without a case above ends up here and reads as applying with no effect text, so a new
  // PayloadFault needs its own case.
  return Applies("");
}

const char* InstallerActionId(InstallerAction action) {
  switch (action) {
    case InstallerAction::kApplies:
      return "applies";
    case InstallerAction::kRefuses:
      return "refuses";
    case InstallerAction::kStopsAtEntry:
      return "stops-at-entry";
  }
  // Reached only by a value outside the enumeration, since each action has its case.
  return "?";
}
