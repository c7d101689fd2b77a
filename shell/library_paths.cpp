/*
 * Picks the library folder from the library_dir setting, or else the "games" folder in local data.
 * A game's folder is that library folder with its checked slug appended.
 */
#include "shell/library_paths.h"

#include "base/fatal.h"
#include "core/paths.h"
#include "ports/app_dirs.h"
#include "shell/app_state.h"

namespace pelmoran::shell {

std::filesystem::path games_dir(const Settings& settings) {
  if (settings.library_dir && !settings.library_dir->empty()) return std::filesystem::path(*settings.library_dir);
  auto dir = ports::local_app_dir();
  if (!dir) fatal_stop("data dir");
  return *dir / "games";
}

Result<std::filesystem::path> game_dir_for_slug(AppState& state, std::string_view slug) {
  // The slug is checked before the settings lock is taken.
  if (!core::is_valid_slug(slug)) return err(Error::other("bad slug"));
  // Example: library "/data/lib" and slug "foo" give "/data/lib/foo".
  return state.settings.with([slug](Settings& settings) { return games_dir(settings) / slug; });
}

}  // namespace pelmoran::shell
