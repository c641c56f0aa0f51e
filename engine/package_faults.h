// The faults of a package: the one list of every rule a package can break (and of the doubts
// it may raise), with a stable id and a description each, that the engine's checks report and
// the tools (inspect, verify) name faults by.
#pragma once

enum class PayloadFault {
  kNone,
  // Found by CheckPayload, which the engine refuses a payload for.
  kEntryHead,             // an entry head reaches past the payload
  kEntryData,             // an entry's data reaches past the payload, or its size wraps the offset
  kPathNotTerminated,     // no NUL within the 260-byte path field
  kBlocks,                // an in-place entry's blocks reach past its data
  kPathTooLong,           // joined target path over 259 bytes (255 for whole files), or a name over 255
  kPathEscapes,           // a ".." component, a drive or any other ':'
  kPathIsGameDir,         // an entry other than a skip whose path names the game directory itself
  kPathLeadingSeparator,  // an entry other than a skip whose path begins with a separator
  kWindowsName,           // a name Windows cannot create or would change (windows_names.h); refused
                          // with the text and code of the entry's first open, not the format text
  // Preamble, header and payload, which the engine checks on its own way in.
  kPackageTooLarge,    // over 4 GiB - 1 bytes: no package size the installer can hold
  kShortPackage,       // fewer than the 8 preamble bytes
  kBadMagic,           // not "MXUD"
  kFormatVersion,      // format_version not 1
  kShortHeader,        // fewer than 28 header bytes after the preamble
  kHeaderSizePastEnd,  // header_size larger than what follows the preamble
  kHeaderSize,         // header_size not 28 (accepted by the installer, never written)
  kStoredSize,         // a stored payload of another length than payload_size
  kUnpack,             // a compressed payload that does not decompress to payload_size bytes
  kDigest,             // payload_md5 is not the payload's digest
  // Rules the engine trusts the payload digest for.
  kBlocksPastFileSize,  // an in-place entry's running position passes file_size, or blocks follow once reached
  kSeekRange,           // a block beyond the 2 GiB the block writer's signed seeks reach
  kWholeFileSize,       // a whole-file entry's data_size differs from its file_size
  kWholeFileDigest,     // a whole-file entry's new_md5 is not the digest of its data
  // Doubts: accepted, and not broken rules.
  kBaseVersion,         // base_version is no version a.b.c
  kTrailingBytes,       // bytes after the end of the bzip2 stream
  kOverInstallerLimit,  // larger than an installer can carry (installer_limit.h)
};
constexpr PayloadFault kLastFault = PayloadFault::kOverInstallerLimit;  // the last of the list above

// A short English description of a fault, for tools.
const char* DescribeFault(PayloadFault fault);

// A fault's stable identifier, such as "path-escapes", for tools and their output.
const char* FaultId(PayloadFault fault);
