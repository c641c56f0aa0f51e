// inspect's JSON document of a package, for the reports that hold one inside theirs.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "tools/verify/package_view.h"

using json = nlohmann::ordered_json;  // keys in the order written, for people reading it

json InspectJsonDocument(const PackageView& view, const std::string& name);
