// UnpackByOneCall: the one libbzip2 call whose outcome stands. A file of its own, so that a
// build with another UnpackPayload (the benchmark's reference installer) can link it alone.
#include <bzlib.h>

#include "engine/md5.h"
#include "engine/payload_unpack.h"

bool UnpackByOneCall(const unsigned char* stored, uint32_t stored_size, unsigned char* payload, uint32_t payload_size,
                     Digest* digest) {
  unsigned int length = payload_size;
  const int rc =
      BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(payload), &length,
                                 const_cast<char*>(reinterpret_cast<const char*>(stored)), stored_size, 0, 0);
  if (rc != BZ_OK || length != payload_size) return false;
  *digest = Md5Digest(payload, payload_size);
  return true;
}
