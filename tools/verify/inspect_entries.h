// The entry list of InspectPackage: walks a whole payload and keeps the first entries.
#pragma once

#include <cstdint>

#include "tools/verify/package_view.h"

// Counts the entries whose head lies in the `payload_size` bytes at `payload` into `view` and
// keeps the first `max_entries` of them (0: all).
void InspectEntries(const unsigned char* payload, uint32_t payload_size, uint32_t max_entries, PackageView* view);
