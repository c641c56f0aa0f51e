// The faults' ids and descriptions, one row a fault.
#include "engine/package_faults.h"

namespace {

// Every fault with its stable id and its description: the one place both are spelled.
struct FaultName {
  // The key NameOf searches by; a value should stand in one row only, as the first match wins.
  PayloadFault fault;
  // Both texts are string literals, so the pointers handed out by FaultId and DescribeFault stay
  // valid for the whole run and are not to be freed.
  const char* id;
  const char* description;
};

// The rows follow the enum's order for the reader's sake, as the search compares values and not
// positions. Only the first row's place matters: it must stay kNone, because NameOf falls back on
// it. A new enumerator needs a row here; the array's size is not tied to the enum, so the compiler
// does not ask for one.
constexpr FaultName kFaultNames[] = {
    {PayloadFault::kNone, "none", "well formed"},
    {PayloadFault::kEntryHead, "entry-head", "entry head reaches past the payload"},
    {PayloadFault::kEntryData, "entry-data", "entry data reaches past the payload"},
    {PayloadFault::kPathNotTerminated, "path-not-terminated", "entry path has no NUL within 260 bytes"},
    {PayloadFault::kBlocks, "blocks", "in-place blocks reach past the entry's data"},
    {PayloadFault::kPathTooLong, "path-too-long",
     "joined path does not fit 259 bytes (255 for whole files) or a name exceeds 255"},
    {PayloadFault::kPathEscapes, "path-escapes", "entry path leaves the game directory (\"..\" or ':')"},
    {PayloadFault::kPathIsGameDir, "path-is-game-dir",
     "entry path names the game directory itself (empty, \".\" or separators only)"},
    {PayloadFault::kPathLeadingSeparator, "path-leading-separator",
     "entry path begins with a separator (joined, it could name a network or device path)"},
    {PayloadFault::kWindowsName, "windows-name", "entry path holds a name Windows cannot create or would change"},
    {PayloadFault::kPackageTooLarge, "package-too-large", "the package is larger than 4 GiB - 1 bytes"},
    {PayloadFault::kShortPackage, "short-package", "the package is shorter than the 8-byte preamble"},
    {PayloadFault::kBadMagic, "bad-magic", "the package does not begin with \"MXUD\""},
    {PayloadFault::kFormatVersion, "format-version", "format_version is not 1"},
    {PayloadFault::kShortHeader, "short-header", "fewer than the 28 header bytes follow the preamble"},
    {PayloadFault::kHeaderSizePastEnd, "header-size-past-end", "header_size is larger than what follows the preamble"},
    {PayloadFault::kHeaderSize, "header-size", "header_size is not 28"},
    {PayloadFault::kStoredSize, "stored-size", "the stored payload's length is not payload_size"},
    {PayloadFault::kUnpack, "unpack", "the payload does not decompress to payload_size bytes"},
    {PayloadFault::kDigest, "digest", "the payload's MD5 digest differs from payload_md5"},
    {PayloadFault::kBlocksPastFileSize, "blocks-past-file-size",
     "in-place blocks run past file_size, or go on after reaching it"},
    {PayloadFault::kSeekRange, "seek-range",
     "an in-place block lies beyond 2 GiB - 1, out of the block writer's reach"},
    {PayloadFault::kWholeFileSize, "whole-file-size", "a whole-file entry's data_size differs from its file_size"},
    {PayloadFault::kWholeFileDigest, "whole-file-digest", "a whole-file entry's new_md5 is not the digest of its data"},
    {PayloadFault::kBaseVersion, "base-version", "base_version is no version a.b.c"},
    {PayloadFault::kTrailingBytes, "trailing-bytes", "bytes after the end of the bzip2 stream are ignored"},
    {PayloadFault::kOverInstallerLimit, "over-installer-limit", "the package is larger than an installer can carry"},
};

// Returns a reference into the constant table, never to a temporary, so callers may keep what it
// points to.
const FaultName& NameOf(PayloadFault fault) {
  // A linear search over a few dozen rows at most; kUnpack, for example, is compared with each row
  // before its own and yields "unpack".
  for (const FaultName& n : kFaultNames)
    if (n.fault == fault) return n;
  // A value without a row reads as "none" and "well formed", so callers always get usable strings
  // and never a null pointer.
  return kFaultNames[0];
}

}  // namespace

// The wording is fixed and carries no path or offset; for a fault found by CheckPayload those are
// in the PayloadCheck it returns.
const char* DescribeFault(PayloadFault fault) { return NameOf(fault).description; }

// Tools print these ids, so changing one changes their output, while a description can be reworded
// without touching the id.
const char* FaultId(PayloadFault fault) { return NameOf(fault).id; }
