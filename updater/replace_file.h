#pragma once
// Install: the kept package read back in pieces, checked and written beside the program at once,
// then put in place of the program through the one durable replacement of ports/files.h.
#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "updater/minisign.h"
#include "updater/update_failure.h"

namespace pelmoran::updater {

// Replaces `program` with the contents of `package` (at most `max_bytes`), keeping the program's
// permission bits, only when `verifier` accepts exactly what was copied: the package is read
// once, so what is checked is what is installed. The running process keeps its old image; the
// next start runs the new one. On any failure the program is as it was and no temporary file
// stays.
Result<void, UpdateFailure> replace_program(const std::filesystem::path& program, const std::filesystem::path& package,
                                            std::uint64_t max_bytes, MinisignVerifier& verifier);

}  // namespace pelmoran::updater
