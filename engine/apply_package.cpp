// ApplyPackage's first half: format, version, payload, digest; then the entry phase.
#include "engine/apply_package.h"

#include <cstring>
#include <new>

#include "engine/dir_check.h"
#include "engine/entry_steps.h"
#include "engine/file_helpers.h"
#include "engine/game_dir.h"
#include "engine/link_check.h"
#include "engine/md5.h"
#include "engine/package_check.h"
#include "engine/package_format.h"
#include "engine/package_layout.h"
#include "engine/payload_unpack.h"
#include "engine/report.h"
#include "engine/result_codes.h"
#include "engine/scoped_buffer.h"
#include "engine/streamed_apply.h"
#include "engine/texts.h"
#include "engine/version.h"
#include "platform/platform.h"
#include "support/update_log.h"

namespace {

int Fail(const char* text, int code) {
  ReportError(text);
  return code;
}

int ApplyVerified(const unsigned char* package, uint32_t package_size, int* stop_flag) {
  // Preamble and header, as the installer reads them: any header_size that fits.
  PackageLayout layout;
  if (ReadPackageLayout(package, package_size, HeaderSizeRule::kAnyThatFits, &layout) != PayloadFault::kNone)
    return Fail(kTextFormat, PATCH_E_FORMAT);
  const PackageHeader& header = layout.header;
  const unsigned char* stored = layout.stored;
  const uint32_t stored_size = layout.stored_size;
  const bool compressed = layout.compressed;

  // Installed version, logged before it is compared.
  const int32_t installed = InstalledVersion(game_dir);
  LogWrite("ver=%d, newver=%d", static_cast<int>(installed), static_cast<int>(header.base_version));
  if (static_cast<uint32_t>(installed) != header.base_version) return Fail(kTextVersion, PATCH_E_VERSION);
  ReportProgress(5);

  // The payload, decompressed into one buffer of exactly payload_size bytes, or in place.
  ScopedBuffer buffer;
  const unsigned char* payload = stored;
  Digest digest;
  if (compressed) {
    // A payload too large to hold whole, or whose buffer cannot be had, is applied in two passes
    // over its decoded stream.
    if (header.payload_size > held_payload_limit) return ApplyStreamed(stored, stored_size, header, stop_flag);
    void* block = operator new(header.payload_size, std::nothrow);
    if (block == nullptr) return ApplyStreamed(stored, stored_size, header, stop_flag);
    buffer.Reset(block);
    // The digest comes with the bytes, computed as they are joined.
    if (!UnpackPayload(stored, stored_size, static_cast<unsigned char*>(block), header.payload_size,
                       PlatformCoreCount(), &digest))
      return Fail(kTextUnpack, PATCH_E_UNPACK);
    payload = static_cast<const unsigned char*>(block);
  } else if (header.payload_size != stored_size) {
    return Fail(kTextResource, PATCH_E_SIZE);
  } else {
    digest = Md5Digest(payload, header.payload_size);
  }
  if (std::memcmp(digest.data(), header.payload_md5, 16) != 0) return Fail(kTextDigest, PATCH_E_DIGEST);
  ReportProgress(10);

  // Every entry is checked before the first one is applied.
  const PayloadCheck check = CheckPayload(payload, header.payload_size, game_dir);
  if (check.fault == PayloadFault::kWindowsName) return RefuseEntry(check.entry, stop_flag);
  if (check.fault != PayloadFault::kNone) return Fail(kTextFormat, PATCH_E_FORMAT);

  // No link leads a write out of the game directory: none is found on the way now, and none
  // swapped in later passes the check of every file opened for writing.
  if (!follow_links) {
    const int refused = RefuseLinks(payload, header.payload_size, game_dir);
    if (refused != PATCH_OK) return EndAsFailedEntry(refused, stop_flag);
    PlatformConfineWrites(game_dir[0] != '\0' ? game_dir : "\\");  // empty: the current drive's root
  }
  const int result = ApplyEntries(payload, header.payload_size, stop_flag);
  PlatformConfineWrites(nullptr);
  return result;
}

}  // namespace

int ApplyPackage(const unsigned char* package, uint32_t package_size, int* stop_flag) {
  try {
    return ApplyVerified(package, package_size, stop_flag);
  } catch (...) {
    PlatformConfineWrites(nullptr);
    // Nothing in the engine throws by design; should the runtime, the run still ends with one
    // report instead of a dead thread and a dialog waiting for ever.
    return Fail(kTextUnpack, PATCH_E_UNPACK);
  }
}

unsigned PATCH_THREAD_CALL PatchWorker(void* arg) {
  int* stop_flag = static_cast<int*>(arg);
  PackageResource res;
  int result;
  if (PlatformLockPackage(&res))
    result = ApplyPackage(res.data, res.size, stop_flag);
  else
    result = Fail(kTextResource, PATCH_E_RESOURCE);
  PlatformReleasePackage(&res);
  return static_cast<unsigned>(result);
}
