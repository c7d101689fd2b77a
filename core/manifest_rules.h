#pragma once
// What in a manifest's file list could never be installed, found before anything on disk changes.
#include <span>

#include "base/result.h"
#include "core/install_types.h"
#include "core/manifest.h"
#include "core/paths.h"

namespace pelmoran::core {

// The first refusal, in this order over the entries: a path safe_join refuses, one inside the
// engine's own folder or one longer than `limits` allow (BadPath); a sha256 that is not 64
// lower-case hex digits (BadDigest); then a path listed with two contents (BadPath), one sha256
// listed with two sizes (BadDigest), a path that is a file and also the folder of another
// listed path (BadPath, the longer path), and last a path that differs from another only in
// letter case, as a file or as a folder (BadPath). The engine's folder counts in any case.
Result<void, InstallError> check_manifest_files(std::span<const FileEntry> files, const PathLimits& limits = {});

// An executable that safe_join accepts but that could never be the build's own file: one inside
// the engine's folder, or one longer than `limits` allow (BadPath with the executable). What
// safe_join refuses is left for the end of the run, where the executable is joined.
Result<void, InstallError> check_manifest_executable(std::string_view executable, const PathLimits& limits = {});

}  // namespace pelmoran::core
