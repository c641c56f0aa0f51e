// UnpackPayload: the parallel decoder first where there are cores for it, the one call after it.
#include "engine/payload_unpack.h"

#include <bzlib.h>

#include "engine/md5.h"
#include "engine/parallel_unpack.h"

bool UnpackPayload(const unsigned char* stored, uint32_t stored_size, unsigned char* payload, uint32_t payload_size,
                   unsigned cores, unsigned char digest[16]) {
#ifdef SELFPATCH_ONE_CALL_ONLY
  // The benchmark's reference installer (bench/CMakeLists.txt), never a shipped build: the one
  // call on any number of cores.
  static_cast<void>(cores);
#else
  if (cores > 1 && ParallelUnpack(stored, stored_size, payload, payload_size, cores, digest)) return true;
#endif
  unsigned int length = payload_size;
  const int rc =
      BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(payload), &length,
                                 const_cast<char*>(reinterpret_cast<const char*>(stored)), stored_size, 0, 0);
  if (rc != BZ_OK || length != payload_size) return false;
  Md5Digest(payload, payload_size, digest);
  return true;
}
