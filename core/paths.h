#pragma once
// The one guarded join of a manifest or recorded path under a game folder, the engine's own
// folder, and the removal of folders left empty.
#include <filesystem>
#include <optional>
#include <string_view>

namespace pelmoran::core {

// The root followed by the components of `manifest_path` ("/" between them), or nothing when
// the path could leave the root or be read as anything but plain names below it: empty, a
// backslash, a colon or a NUL byte anywhere, a leading "/", an empty, "." or ".." component.
// Never touches the file system.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view manifest_path);

// Whether safe_join accepts `manifest_path` (under any root), without building the path.
bool is_safe_path(std::string_view manifest_path);

// A game's identifier, which names its folder: non-empty, only "-", "0"-"9", "a"-"z".
bool is_valid_slug(std::string_view slug);

// The engine's own folder inside a game folder.
inline constexpr std::string_view kEngineFolder = ".pelmoran";

// The game folder's ".pelmoran" folder (no check, no file-system access).
std::filesystem::path state_dir(const std::filesystem::path& game_dir);

// After `removed_file` was deleted: removes its parent folders while they are empty, deepest
// first, never the root itself nor anything outside it, never through a link. Stops silently at
// the first failure.
void prune_empty_dirs(const std::filesystem::path& root, const std::filesystem::path& removed_file);

}  // namespace pelmoran::core
