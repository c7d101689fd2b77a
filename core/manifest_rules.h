#pragma once
// What in a manifest's file list could never be installed, found before anything on disk changes.
#include <span>

#include "base/result.h"
#include "core/install_types.h"
#include "core/manifest.h"

namespace pelmoran::core {

// The first refusal, in this order over the entries: a path safe_join refuses or one inside the
// engine's own folder (BadPath); a sha256 that is not 64 lower-case hex digits (BadDigest); then
// a path listed with two contents (BadPath), one sha256 listed with two sizes (BadDigest), and a
// path that is a file and also the folder of another listed path (BadPath, the longer path).
Result<void, InstallError> check_manifest_files(std::span<const FileEntry> files);

}  // namespace pelmoran::core
