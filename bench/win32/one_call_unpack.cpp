// The benchmark's reference installer, never a shipped build: UnpackPayload as the one libbzip2
// call on any number of cores. Linked before the engine, it stands in for the engine's own.
#include "engine/payload_unpack.h"

bool UnpackPayload(const unsigned char* stored, uint32_t stored_size, unsigned char* payload, uint32_t payload_size,
                   unsigned /*cores*/, Digest* digest) {
  return UnpackByOneCall(stored, stored_size, payload, payload_size, digest);
}
