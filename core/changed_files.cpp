#include "core/changed_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/beneath.h"
#include "core/paths.h"

namespace pelmoran::core {

std::vector<std::string> changed_files(const InstallState& state, const std::filesystem::path& game_dir) {
  std::vector<std::string> changed;
  const ports::UniqueFd root = open_folder(game_dir);
  std::string name;
  for (const auto& [path, recorded] : state.files) {
    // Looked up below the folder without following a link: a link anywhere on the way is a change.
    bool same = false;
    if (root.valid() && is_safe_path(path)) {
      const ports::UniqueFd parent = open_parent_beneath(root.get(), path, name);
      struct stat st;
      same = parent.valid() && ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == recorded.size &&
             mtime_of(st) == recorded.mtime;
    }
    if (!same) changed.push_back(path);
  }
  return changed;
}

Result<void> check_executable_inside(const std::filesystem::path& game_dir, std::string_view executable) {
  const ports::UniqueFd root = open_folder(game_dir);
  if (!root.valid() || !is_safe_path(executable)) return {};
  if (open_beneath(root.get(), executable, O_PATH).valid()) return {};
  if (errno != ELOOP && errno != ENOTDIR && errno != EXDEV) return {};
  return err(Error::other("bad executable path: " + std::string(executable) +
                          " goes through a link and may lead outside the game folder"));
}

}  // namespace pelmoran::core
