// The in-place blocks that turn one file content into another of at least the same length.
#pragma once

#include <string>
#include <vector>

#include "tools/format/package_writer.h"

// Blocks covering every byte where `after` differs from `before` or lies past its end; runs
// closer together than `merge_gap` bytes share one block. `after` must not be shorter.
std::vector<BlockSpec> DiffBlocks(const std::string& before, const std::string& after, size_t merge_gap = 16);
