// What the two stub harnesses share: one stamp of an image and the promises it must keep.
#pragma once

#include "tools/pe/pe_bytes.h"

// Reads `stub` as an installer and stamps it with a small package and both strings. Reading
// and stamping end with a result code; a stamp that succeeds reads back with its package, and
// stamping its output again gives the same bytes.
void StampAndCheck(const Bytes& stub);
