#pragma once
// The one guarded join of a manifest or recorded path under a game folder, the engine's own
// folder, and the removal of folders left empty.
#include <cstddef>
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

// Whether `path` is the engine folder or lies in it, its name spelled in any case (a file system
// that ignores case, exFAT or casefolded ext4, opens the engine folder by either): no file of a
// build goes there.
bool in_engine_folder(std::string_view path);

// `path` with every letter in one case, as a file system that ignores case compares names: two
// paths with the same folded text name one file there. Each character is mapped by the C
// library's Unicode tables (to upper case, then to lower case, which also joins the few letters
// whose upper case is shared); bytes that are no valid UTF-8 are kept as they are.
std::string fold_case(std::string_view path);

// How long a path below a game folder may be: each name (bytes, as the file system holding the
// folder counts them) and the whole relative path, which the engine hands the kernel in one piece.
struct PathLimits {
  std::size_t name_max = 255;
  std::size_t path_max = 4095;
};

// Whether every component of `path` ("/" between them) and the whole path fit `limits`.
bool fits_path_limits(std::string_view path, const PathLimits& limits);

}  // namespace pelmoran::core
