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

namespace {

// Why the executable cannot be reached below the folder: the first component on its way that is
// a link, or a file where a folder must be.
std::string blocked_reason(int root, std::string_view executable) {
  std::string name;
  for (std::size_t end = executable.find('/');; end = executable.find('/', end + 1)) {
    const std::string_view prefix = executable.substr(0, end);
    const ports::UniqueFd parent = open_parent_beneath(root, prefix, name);
    struct stat st;
    if (parent.valid() && ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) break;
      if (end != std::string_view::npos && !S_ISDIR(st.st_mode)) {
        return std::string(executable) + " lies beneath " + std::string(prefix) + ", which is not a folder";
      }
    }
    if (end == std::string_view::npos) break;
  }
  return std::string(executable) + " goes through a link and may lead outside the game folder";
}

}  // namespace

Result<void> check_executable_inside(const std::filesystem::path& game_dir, std::string_view executable) {
  if (in_engine_folder(executable)) {
    return err(Error::other("bad executable path: " + std::string(executable) + " lies in the launcher's own folder"));
  }
  const ports::UniqueFd root = open_folder(game_dir);
  if (!root.valid() || !is_safe_path(executable)) return {};
  if (open_beneath(root.get(), executable, O_PATH).valid()) return {};
  if (errno != ELOOP && errno != ENOTDIR && errno != EXDEV) return {};
  return err(Error::other("bad executable path: " + blocked_reason(root.get(), executable)));
}

}  // namespace pelmoran::core
