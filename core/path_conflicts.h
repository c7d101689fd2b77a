#pragma once
// Paths that cannot all hold what they should: one path with two contents in a manifest.
#include <span>

#include "core/manifest.h"

namespace pelmoran::core {

// The first entry whose path an earlier entry already gave with another sha256 or size, or null.
// The same entry given twice is one file and no conflict.
const FileEntry* path_with_two_contents(std::span<const FileEntry> files);

}  // namespace pelmoran::core
