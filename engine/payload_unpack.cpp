// UnpackPayload: the parallel decoder first where there are cores for it, the one call after it.
#include "engine/payload_unpack.h"

#include "engine/parallel_unpack.h"

bool UnpackPayload(const unsigned char* stored, uint32_t stored_size, unsigned char* payload, uint32_t payload_size,
                   unsigned cores, Digest* digest) {
  if (cores > 1 && ParallelUnpack(stored, stored_size, payload, payload_size, cores, digest)) return true;
  return UnpackByOneCall(stored, stored_size, payload, payload_size, digest);
}
