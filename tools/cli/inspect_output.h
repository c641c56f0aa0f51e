// The two forms of inspect's report: aligned text for people, one JSON document for tools.
#pragma once

#include <cstdio>
#include <string>

#include "tools/verify/package_view.h"

// `name` is the package file as given on the command line.
void PrintInspectText(const PackageView& view, const std::string& name, FILE* out);
void PrintInspectJson(const PackageView& view, const std::string& name, FILE* out);
