#pragma once
// Paths below a game folder, resolved from the folder's descriptor without following a link in
// any component: a link inside the folder (put there by hand or by a game) never leads the engine
// to read, write or remove anything outside it. Relative paths are plain names with "/" between
// them, as safe_join accepts them; "" is the folder itself.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ports/unique_fd.h"

namespace pelmoran::core {

// openat2 (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) where the kernel has it, else a walk of one
// component at a time with O_NOFOLLOW. Tests force the walk to check both.
enum class BeneathResolver { kKernel, kComponentWalk };
void use_beneath_resolver(BeneathResolver resolver);

// The folder itself (O_PATH), or an invalid descriptor with errno set.
ports::UniqueFd open_folder(const std::filesystem::path& dir);

// Opens `rel` below the open folder `root` with `flags` (O_CLOEXEC added). A link in any
// component, the last included, fails with ELOOP or ENOTDIR; with O_PATH, pass O_DIRECTORY.
ports::UniqueFd open_beneath(int root, std::string_view rel, int flags, mode_t mode = 0);

// The folder that holds `rel` (O_PATH); `name` is set to rel's last component.
ports::UniqueFd open_parent_beneath(int root, std::string_view rel, std::string& name);

// The folder `rel` (O_PATH), made with its missing parents. What stands where one of these
// folders must go and is not a folder (a file, a link) is removed first: itself, never what a
// link points to. Invalid with errno set on failure.
ports::UniqueFd make_dirs_beneath(int root, std::string_view rel);

// Removes what stands at `name` in the folder `dir`: a file or a link itself, a folder with
// everything in it (links inside removed as links). 0, or the errno that stopped it; counts what
// was removed but folders into `files_removed` when given.
int remove_tree_at(int dir, const char* name, std::uint64_t* files_removed = nullptr);

// The names in the folder `name` of `dir` (not followed when a link); `error` says why none.
std::vector<std::string> list_folder(int dir, const char* name, int& error);

// Removes the folders above `rel` while they are empty, deepest first, never `root` itself.
void prune_empty_dirs_beneath(int root, std::string_view rel);

// The longest name the file system holding `dir` takes, asked of `dir` or, before it is made, of
// its nearest existing parent; 255 when none answers.
std::size_t longest_name(const std::filesystem::path& dir);

// The parent part of a relative path ("" for a name at the top) and its last component.
std::string_view parent_of(std::string_view rel);
std::string_view name_of(std::string_view rel);

}  // namespace pelmoran::core
