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

// Whether `path` is the engine folder or lies in it, however a file system that merges names
// would spell it: in any case (exFAT, casefolded ext4), and with dots and spaces after the name
// (".pelmoran." and ".pelmoran ", which a FAT or exFAT disk, as Windows does, opens as
// ".pelmoran"). No file of a build goes there.
bool in_engine_folder(std::string_view path);

// `path` as a file system that merges names compares it: two paths with the same folded text
// name one file on some disk a game may be installed to. Each name loses the dots and spaces at
// its end (FAT, exFAT, Windows); text is brought to its canonical decomposition (é and e followed
// by a combining accent are one name where the file system normalises, as casefolded ext4 does);
// every letter is put in one case (to upper case, then to lower case by ICU's tables, which also
// joins the few letters whose upper case is shared: ı, I and i). Bytes that are no valid UTF-8 are
// kept as they are.
std::string fold_path(std::string_view path);

// How long a path below a game folder may be: each name (bytes, as the file system holding the
// folder counts them) and the whole relative path, which the engine hands the kernel in one piece.
struct PathLimits {
  std::size_t name_max = 255;
  std::size_t path_max = 4095;
};

// Whether every component of `path` ("/" between them) and the whole path fit `limits`.
bool fits_path_limits(std::string_view path, const PathLimits& limits);

}  // namespace pelmoran::core
