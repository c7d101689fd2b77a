/*
 * Deletes the game's moved-aside SDK library before an uninstall when the install record does not
 * list it, reaching it through descriptors opened beneath the game folder.
 */
#include "games/sdk_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/beneath.h"
#include "core/install_state.h"
#include "core/paths.h"
#include "games/launch.h"

namespace pelmoran::games {

void remove_sdk_backup(const std::filesystem::path& game_dir) {
  const ports::UniqueFd root = core::open_folder(game_dir);
  if (!root.valid()) return;
  const auto record = core::load_state(game_dir);
  if (!record) return;
  const std::string backup = sdk_library_paths(record->executable)[1];
  if (record->files.contains(backup)) return;  // the game's own file: uninstall counts it
  if (!core::is_safe_path(backup)) return;
  std::string name;
  const ports::UniqueFd folder = core::open_parent_beneath(root.get(), backup, name);
  struct stat st;
  if (!folder.valid() || ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  // Flag 0 removes a non-directory entry itself, so a link standing at the name goes, never its
  // target.
  if (!S_ISDIR(st.st_mode)) ::unlinkat(folder.get(), name.c_str(), 0);
}

}  // namespace pelmoran::games
