#include "core/uninstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/beneath.h"
#include "core/install_state.h"
#include "core/paths.h"
#include "core/placing.h"
#include "ports/files.h"

namespace pelmoran::core {
namespace {

// A link standing where the record has a folder is removed as a link, never followed.
void remove_link_in_the_way(int root, std::string_view path) {
  std::string name;
  for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    const std::string_view folder = path.substr(0, slash);
    const ports::UniqueFd parent = open_parent_beneath(root, folder, name);
    struct stat st;
    if (!parent.valid() || ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(st.st_mode)) continue;
    if (S_ISLNK(st.st_mode) && ::unlinkat(parent.get(), name.c_str(), 0) == 0) prune_empty_dirs_beneath(root, folder);
    return;
  }
}

// Whether the engine's file at `path` was removed.
bool remove_engine_file(int root, std::string_view path) {
  if (!is_safe_path(path)) return false;
  std::string name;
  const ports::UniqueFd parent = open_parent_beneath(root, path, name);
  if (!parent.valid()) {
    remove_link_in_the_way(root, path);
    return false;
  }
  // A recorded path that is now a folder is skipped; a link is removed itself.
  struct stat st;
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return false;
  if (::unlinkat(parent.get(), name.c_str(), 0) != 0) return false;
  prune_empty_dirs_beneath(root, path);
  return true;
}

std::uint64_t remove_recorded_files(int root, const InstallState& state) {
  std::uint64_t removed = 0;
  for (const auto& [path, recorded] : state.files) removed += remove_engine_file(root, path);
  return removed;
}

// What a run that was stopped placed and no record may name.
std::uint64_t remove_placed_files(int root) {
  std::uint64_t removed = 0;
  const ports::UniqueFd engine = open_beneath(root, kEngineFolder, O_RDONLY | O_DIRECTORY);
  if (!engine.valid()) return 0;
  for (const std::string& path : read_placing(engine.get())) removed += remove_engine_file(root, path);
  return removed;
}

}  // namespace

Result<std::uint64_t> uninstall(const std::filesystem::path& game_dir) {
  const ports::UniqueFd root = open_folder(game_dir);
  if (!root.valid()) return std::uint64_t{0};
  // Without a readable record the engine cannot tell its files from the player's (saves,
  // settings, mods): none of them is deleted, only the engine's own folder.
  std::uint64_t removed = 0;
  if (const auto state = load_state(game_dir)) removed = remove_recorded_files(root.get(), *state);
  removed += remove_placed_files(root.get());
  (void)remove_tree_at(root.get(), ".pelmoran");
  (void)ports::remove_empty_dir(game_dir);
  return removed;
}

}  // namespace pelmoran::core
