#pragma once
// Runtime version folders that running games were given (PELMORAN_SDK_RUNTIME): a sync that makes
// another version current leaves such a folder in place, since the game may still read from it,
// and a later sync removes it once no running game holds it.
#include <filesystem>
#include <memory>

namespace pelmoran::sdk_runtime {

// Held for as long as a game runs; the folder is free again once the last holder lets go.
using RuntimeHold = std::shared_ptr<const void>;

RuntimeHold hold_runtime_version(const std::filesystem::path& version_dir);

bool runtime_version_in_use(const std::filesystem::path& version_dir);

}  // namespace pelmoran::sdk_runtime
