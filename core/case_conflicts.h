#pragma once
// Manifest paths that a file system merging names would take for one another: one that ignores
// case (exFAT, casefolded ext4, the platform's main system), drops the dots and spaces that end a
// name (FAT, exFAT, Windows) or normalises Unicode (casefolded ext4).
#include <span>

#include "core/manifest.h"

namespace pelmoran::core {

// The first entry, in manifest order, that such a file system would take for an earlier entry's
// file under another spelling (data/Twin.bin or data/twin.bin. after data/twin.bin), or whose
// folder it would take for a listed file (X/y beside x); null when there is none. The same path
// given twice is one file and no conflict.
const FileEntry* first_case_conflict(std::span<const FileEntry> files);

}  // namespace pelmoran::core
