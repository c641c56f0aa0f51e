// The compressed payload made available: decoded on every core when that is certain to give the
// one libbzip2 call's outcome, by the one call otherwise.
#pragma once

#include <cstdint>

#include "engine/digest.h"

// Decompresses `stored` (`stored_size` bytes) into `payload` (`payload_size` bytes). True when
// BZ2_bzBuffToBuffDecompress(payload, &length, stored, stored_size, 0, 0) returns BZ_OK with
// length == payload_size, and then `payload` holds its bytes and `digest` their MD5; false for
// every other outcome of that call. With `cores` 1 the call is made, on the caller's thread, and
// nothing else; with more, the blocks are decoded on `cores` threads first (ParallelUnpack) and
// the call is made only when that cannot show the outcome.
bool UnpackPayload(const unsigned char* stored, uint32_t stored_size, unsigned char* payload, uint32_t payload_size,
                   unsigned cores, Digest* digest);

// The one call alone, with UnpackPayload's outcome for one core.
bool UnpackByOneCall(const unsigned char* stored, uint32_t stored_size, unsigned char* payload, uint32_t payload_size,
                     Digest* digest);
