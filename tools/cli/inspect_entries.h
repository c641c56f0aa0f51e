// The entry part of InspectPackage: walks a whole payload, keeps the first entries, and adds
// the payload's broken rules and doubtful entries to the view.
#pragma once

#include <cstdint>

#include "tools/cli/package_view.h"

void InspectEntries(const unsigned char* payload, uint32_t payload_size, uint32_t max_entries, PackageView* view);

// Adds a warning, or counts it once the view holds enough of them.
void AddWarning(PackageView* view, const char* rule, const std::string& message);
